#pragma once
// Edits the text of the Codex CLI's config.toml so that it selects one model provider, without
// re-serialising the document: every line the edit does not touch keeps its exact bytes. The rules
// for which keys change live here; the text is changed by base/toml_text_editor.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cvn {

struct ProviderSettings {
  std::string model;
  std::string provider_id;
  std::string base_url;
};

// The display name written into the provider entry.
inline constexpr std::string_view kProviderDisplayName = "Corvane";
inline constexpr std::string_view kProviderWireApi = "responses";

// Sets top-level `model` and `model_provider`, and in model_providers.{id} sets `name`,
// `base_url`, `wire_api` and `requires_openai_auth` and removes `env_key`. Text that does not
// parse as TOML is replaced by a document holding only these entries. Fails (error texts start
// with "edit Codex config: ") when `model_providers` or the provider entry is not a table, or
// when the edited text would not parse or would not select the provider.
Result<std::string> edit_codex_config(std::string_view text, const ProviderSettings& settings);

// Current Codex refuses to start while config.toml has a top-level `profile = …` selector.
// Comments out the lines of that key ("# " in front, the rest of each line unchanged); `line` is
// the key's original text, nullopt when there was nothing to comment out (no such key, or text
// that does not parse).
struct LegacyProfileEdit {
  std::string text;
  std::optional<std::string> line;
};
LegacyProfileEdit comment_out_legacy_profile(std::string_view text);

}  // namespace cvn
