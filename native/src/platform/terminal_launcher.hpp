#pragma once
// Opens a terminal window that runs one line of POSIX shell text, without waiting for it. The
// launcher itself is per platform (linux/, macos/); the script texts are built here.
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.hpp"

namespace cvn {

// The command line as an AppleScript string literal: backslashes doubled, double quotes escaped.
std::string applescript_string_literal(std::string_view text);

// The four arguments that make osascript open Terminal running the command line.
std::vector<std::string> osascript_arguments(std::string_view command_line);

// Fails with the system's description when no terminal can be started.
Result<void> launch_terminal(ProcessRunner& processes, const std::string& command_line);

#if !defined(__APPLE__)
// The terminal emulators tried in order, each told to run the line with /bin/sh.
std::vector<ProcessSpec> linux_terminal_candidates(const std::string& command_line);

// Tries the candidates whose program is found along `search_path`, in order.
Result<void> launch_first_terminal(ProcessRunner& processes, const std::string& command_line,
                                   const std::string& search_path);
#endif

}  // namespace cvn
