#pragma once
// open_codex_terminal: a terminal window in which the Codex CLI starts at once, with the runtime's
// command directory first on the search path and the API key exported from the env file.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/machine.hpp"

namespace cvn {

// "cd {home}; if [ -f {env} ]; then . {env}; fi; export PATH={path}:\"$PATH\"; codex", each
// placeholder shell-quoted; {path} is the runtime bin directory followed by the system's.
std::string terminal_command_line(const fs::path& home, const fs::path& env_file, const fs::path& bin_dir);

// Builds the command line for this machine and opens the terminal; fails with
// "cannot locate home directory" or "open Codex terminal: {error}".
Result<void> open_codex_terminal_for_platform(Machine& machine, const fs::path& bin_dir);

// The signed-in user's access token, asked for after the runtime step; the caller owns sessions.
using AccessTokenSource = std::function<Result<std::string>(Machine&)>;

// The whole command; the result is {"command": "codex"}.
Result<nlohmann::ordered_json> open_codex_terminal(Machine& machine, const AccessTokenSource& access_token);

}  // namespace cvn
