#pragma once
// diagnose_codex: what on this machine keeps the Codex CLI from using the service's relay after
// one-click setup — variables in the user's shell, keys in config.toml and auth.json that make
// Codex ignore the key, profiles that pick another provider. The rules are pure functions over
// what was read; diagnose_codex only gathers the inputs.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/machine.hpp"

namespace cvn {

struct Finding {
  std::string code;
  std::string level;    // "error" or "warning"
  std::string message;  // for the user: what is wrong and what to do
  std::string detail;   // the file, key or variable involved
};

// A file of the Codex home as the doctor read it.
struct ReadFile {
  fs::path path;
  bool exists = false;
  std::optional<std::string> text;  // UTF-8 text when it could be read
  std::string error;                // why it could not be read (exists && !text)
};

// What the user's interactive login shell exports.
struct ShellProbe {
  std::string shell;
  std::optional<std::string> failure;  // why its answer could not be had
  std::optional<std::string> codex_home;
  bool codex_api_key = false;
};

struct DoctorInputs {
  std::optional<std::string> client_codex_home;  // the client's own environment
  bool client_codex_api_key = false;
  std::optional<ShellProbe> shell;  // nullopt: the user has no shell to ask
  ReadFile config;
  ReadFile auth;
  std::vector<std::pair<std::string, ReadFile>> profile_files;  // profile name, {name}.config.toml
};

// Findings in a fixed order of codes: codex_home_env, codex_api_key_env, shell_unreadable,
// credentials_store, forced_login_method, legacy_profile, auth_file, auth_mode,
// profile_other_provider, not_configured.
std::vector<Finding> diagnose(const DoctorInputs& inputs);

inline constexpr std::chrono::milliseconds kShellProbeLimit{5000};

// The arguments and the script that make a shell print only what the doctor needs.
std::vector<std::string> shell_probe_arguments();
inline constexpr std::string_view kShellProbeVariable = "CVN_SHELL_PROBE";
std::string shell_probe_script();
// Reads the script's answer out of whatever the shell's start-up files printed around it.
ShellProbe parse_shell_probe(const std::string& shell, const ProcessOutcome& outcome);

// Starts the shell as an interactive login shell with empty input, killed after the limit.
ShellProbe probe_login_shell(ProcessRunner& processes, const std::string& shell,
                             std::chrono::milliseconds limit = kShellProbeLimit);

// The profile name of a new-style profile file ("work" for "work.config.toml"), else nullopt.
std::optional<std::string> profile_file_name(std::string_view file_name);

// Fails only with "cannot locate home directory"; unreadable files are findings.
Result<std::vector<Finding>> diagnose_codex(Machine& machine);

// [{code, level, message, detail}, ...]
nlohmann::ordered_json to_json(const std::vector<Finding>& findings);

}  // namespace cvn
