#include "platform/terminal_launcher.hpp"

// Linux and other X11/Wayland desktops (CMake builds this folder on Linux only).

#include <optional>

#include "base/program_lookup.hpp"

namespace cvn {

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
  return launch_first_terminal(processes, command_line, client_search_path());
}

}  // namespace cvn
