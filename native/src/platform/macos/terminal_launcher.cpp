#include "platform/terminal_launcher.hpp"

// Built on Apple platforms only (CMake picks this folder there).

namespace cvn {

// Terminal.app, driven by osascript found along the client's search path.
Result<void> launch_terminal(ProcessRunner& processes, Environment&, const std::string& command_line) {
  ProcessSpec spec;
  spec.program = "osascript";
  spec.args = osascript_arguments(command_line);
  return processes.spawn_detached(spec);
}

}  // namespace cvn
