#pragma once
// Edits the text of the Codex CLI's config.toml so that it selects one model provider, without
// re-serialising the document: every line the edit does not touch keeps its exact bytes.
#include <chrono>
#include <string>
#include <string_view>

#include "main/result.hpp"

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

// TOML renderings used for freshly written values and keys.
std::string toml_basic_string(std::string_view value);
std::string toml_key(std::string_view key);

// "config.cvn-backup-{%Y%m%d%H%M%S in UTC}.toml"
std::string backup_file_name(std::chrono::system_clock::time_point at);

}  // namespace cvn
