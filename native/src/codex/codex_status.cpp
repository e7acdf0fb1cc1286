/*
 * Reports whether config.toml in the Codex home selects the service's provider. get_codex_status
 * locates and reads the file, judge_codex_config parses it as TOML and checks it, and to_json
 * renders the result for the caller. A file whose metadata cannot be read counts as not existing,
 * not as an error.
 */
#include "codex/codex_status.hpp"

#include <toml++/toml.h>

#include "base/text.hpp"
#include "codex/codex_files.hpp"
#include "codex/codex_home.hpp"

namespace cvn {

ConfigVerdict judge_codex_config(std::string_view text) {
  toml::table doc;
  try {
    doc = toml::parse(text);
  } catch (const toml::parse_error&) {
    return {};
  }
  ConfigVerdict verdict;
  // A model_provider that is not a string leaves provider empty instead of failing.
  if (const auto provider = doc.get("model_provider"); provider && provider->is_string()) {
    verdict.provider = provider->value_exact<std::string>();
  }
  // Header tables and inline tables are both toml::table, at either level.
  const toml::table* providers = doc.get_as<toml::table>("model_providers");
  const toml::table* entry = providers ? providers->get_as<toml::table>(kProviderId) : nullptr;
  const bool has_base_url = entry && entry->get_as<std::string>("base_url") != nullptr;
  // Both conditions are needed: the provider entry must have a string base_url, and model_provider
  // must name that same id; either one alone counts as not configured.
  verdict.configured = has_base_url && verdict.provider == kProviderId;
  return verdict;
}

Result<CodexStatus> get_codex_status(Machine& machine) {
  auto dir = codex_dir(machine);
  if (!dir) return dir.failure();
  const fs::path path = *dir / "config.toml";
  CodexStatus status;
  status.config_path = path_text(path);
  // The file is absent or cannot be examined, so the status reports it as not existing rather than
  // failing.
  if (!metadata_readable(path)) return status;
  status.exists = true;
  auto text = read_utf8_file(path, ErrorWording::plain);
  if (!text) return fail("read Codex config: " + text.error());
  const ConfigVerdict verdict = judge_codex_config(*text);
  status.configured = verdict.configured;
  status.provider = verdict.provider;
  return status;
}

nlohmann::ordered_json to_json(const CodexStatus& status) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["config_path"] = status.config_path;
  out["exists"] = status.exists;
  out["configured"] = status.configured;
  out["provider"] = status.provider ? nlohmann::ordered_json(*status.provider) : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace cvn
