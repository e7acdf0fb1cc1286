#pragma once
// Whether the Codex CLI on this machine is pointed at the service: get_codex_status.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/constants.hpp"
#include "platform/machine.hpp"

namespace cvn {

struct CodexStatus {
  std::string config_path;
  bool exists = false;
  bool configured = false;
  std::optional<std::string> provider;
};

struct ConfigVerdict {
  bool configured = false;
  std::optional<std::string> provider;
};

// The rules applied to the text of an existing config.toml (text that does not parse counts as
// not configured, without error).
ConfigVerdict judge_codex_config(std::string_view text);

// Reads config.toml afresh and never writes anything.
Result<CodexStatus> get_codex_status(Machine& machine);

// {config_path, exists, configured, provider} in this order, provider null when absent.
nlohmann::ordered_json to_json(const CodexStatus& status);

}  // namespace cvn
