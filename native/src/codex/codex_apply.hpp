#pragma once
// apply_codex_config: the native half of the one-click configuration. Installs the runtime
// (unless skipped), fetches the provider configuration, writes the key files, backs up
// config.toml and points it at the service's provider.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "codex/codex_config_fetch.hpp"
#include "platform/machine.hpp"

namespace cvn {

struct ApplyCodexInput {
  std::string api_base;  // accepted and not used: the request goes to the built-in base
  std::string access_token;
  bool skip_runtime = false;
};

struct ApplyCodexResult {
  std::string config_path;
  std::optional<std::string> backup_path;
  std::string env_key;
  std::string base_url;
  // The top-level `profile = …` line(s) commented out because current Codex refuses them.
  std::optional<std::string> legacy_profile_line;
};

// The values used after the fetch, with the defaults for what the service left out.
struct EffectiveCodexValues {
  std::string env_key;
  std::string model;
  std::string provider_id;
  std::string api_key;  // trimmed
  std::string base_url;
};
EffectiveCodexValues effective_values(const CodexConfigResponse& response);

Result<ApplyCodexResult> apply_codex_config(Machine& machine, const ApplyCodexInput& input);

// {config_path, backup_path, env_key, base_url, legacy_profile_line} in this order.
nlohmann::ordered_json to_json(const ApplyCodexResult& result);

}  // namespace cvn
