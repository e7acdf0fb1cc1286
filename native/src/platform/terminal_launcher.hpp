#pragma once
// Opens a terminal window that runs one line of POSIX shell text, without waiting for it.
#include <string>
#include <vector>

#include "platform/machine.hpp"

namespace cvn {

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
