#pragma once
// Opens a terminal window that runs one line of POSIX shell text, without waiting for it. The
// launcher itself is per platform (linux/, macos/); the script texts are built here.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.hpp"

namespace cvn {

// The command line as an AppleScript string literal: backslashes doubled, double quotes escaped.
std::string applescript_string_literal(std::string_view text);

// The four arguments that make osascript open Terminal running the command line.
std::vector<std::string> osascript_arguments(std::string_view command_line);

// Fails with the system's description when no terminal can be started. `environment` supplies
// the user's terminal preference and shell where the platform uses them.
Result<void> launch_terminal(ProcessRunner& processes, Environment& environment, const std::string& command_line);

#if !defined(__APPLE__)
// What the terminal runs: the command line, then the user's interactive shell in the same
// directory and environment, so the window stays open with the command's last output (as
// Terminal.app keeps its window). An interrupt ends the command but not the script.
std::string keep_open_script(std::string_view command_line, std::string_view shell);

// The shell the window falls back to: `login_shell` when known, else bash.
std::string interactive_shell(const std::optional<std::string>& login_shell);

// The emulators tried, in order: $TERMINAL when set, the system's default (Debian's
// alternative), then the common ones.
std::vector<std::string> terminal_emulators(const std::optional<std::string>& terminal_variable);

// The argv that makes `emulator` (a name or a path, kept as argv[0]) run `/bin/sh -c script`;
// each emulator takes its command its own way. Unknown emulators get xterm's "-e".
std::vector<std::string> terminal_argv(const std::string& emulator, const std::string& script);

// Starts the first emulator found along `search_path` that starts. Fails with the last start
// error, or the system's not-found text when none is installed, followed by the names tried.
Result<void> launch_first_terminal(ProcessRunner& processes, const std::vector<std::string>& emulators,
                                   const std::string& script, const std::string& search_path);
#endif

}  // namespace cvn
