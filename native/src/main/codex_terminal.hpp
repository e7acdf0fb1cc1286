#pragma once
// open_codex_terminal: a terminal window in which the Codex CLI starts at once, with the runtime's
// command directory first on the search path and the API key exported from the env file.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/machine.hpp"

namespace cvn {

// "cd {home}; if [ -f {env} ]; then . {env}; fi; export PATH={path}:\"$PATH\"; codex", each
// placeholder shell-quoted; {path} is the runtime bin directory followed by the system's.
std::string terminal_command_line(const fs::path& home, const fs::path& env_file, const fs::path& bin_dir);

// The command line as an AppleScript string literal: backslashes doubled, double quotes escaped.
std::string applescript_string_literal(std::string_view text);

// The four arguments that make osascript open Terminal running the command line.
std::vector<std::string> osascript_arguments(std::string_view command_line);

// Builds the command line for this machine and opens the terminal; fails with
// "cannot locate home directory" or "open Codex terminal: {error}".
Result<void> open_codex_terminal_for_platform(Machine& machine, const fs::path& bin_dir);

// The whole command; the result is {"command": "codex"}.
Result<nlohmann::ordered_json> open_codex_terminal(Machine& machine);

}  // namespace cvn
