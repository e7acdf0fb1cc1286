#include "platform/terminal_launcher.hpp"

// Linux and other X11/Wayland desktops (CMake builds this folder on Linux only).

#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace cvn {
namespace {

std::optional<std::string> find_program(const std::string& name, const std::string& search_path) {
  std::size_t start = 0;
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    const std::string dir = search_path.substr(start, end - start);
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::vector<ProcessSpec> linux_terminal_candidates(const std::string& command_line) {
  const auto candidate = [](std::string program, std::vector<std::string> args) {
    ProcessSpec spec;
    spec.program = std::move(program);
    spec.args = std::move(args);
    return spec;
  };
  // gnome-terminal takes the command after "--"; the others follow xterm's "-e program args...".
  return {
      candidate("x-terminal-emulator", {"-e", "/bin/sh", "-c", command_line}),
      candidate("gnome-terminal", {"--", "/bin/sh", "-c", command_line}),
      candidate("konsole", {"-e", "/bin/sh", "-c", command_line}),
      candidate("xterm", {"-e", "/bin/sh", "-c", command_line}),
  };
}

Result<void> launch_first_terminal(ProcessRunner& processes, const std::string& command_line,
                                   const std::string& search_path) {
  std::optional<std::string> last_error;
  for (ProcessSpec spec : linux_terminal_candidates(command_line)) {
    const auto program = find_program(spec.program, search_path);
    if (!program) continue;
    spec.program = *program;
    auto started = processes.spawn_detached(spec);
    if (started) return ok();
    last_error = started.error();
  }
  if (last_error) return fail(*last_error);
  return fail("no terminal emulator found (tried x-terminal-emulator, gnome-terminal, konsole, xterm)");
}

Result<void> launch_terminal(ProcessRunner& processes, const std::string& command_line) {
  const char* path = std::getenv("PATH");
  return launch_first_terminal(processes, command_line, path != nullptr ? path : "/usr/bin:/bin");
}

}  // namespace cvn
