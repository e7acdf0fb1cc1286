#include "platform/terminal_launcher.hpp"

#if defined(__APPLE__)

#include "main/codex_terminal.hpp"

namespace cvn {

// Terminal.app, driven by osascript found along the client's search path.
Result<void> launch_terminal(ProcessRunner& processes, const std::string& command_line) {
  ProcessSpec spec;
  spec.program = "osascript";
  spec.args = osascript_arguments(command_line);
  return processes.spawn_detached(spec);
}

}  // namespace cvn

#endif
