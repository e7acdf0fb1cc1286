#include "platform/terminal_launcher.hpp"

// Linux and other X11/Wayland desktops (CMake builds this folder on Linux only).

#include <cerrno>
#include <filesystem>

#include "base/os_error.hpp"
#include "base/program_lookup.hpp"
#include "base/text.hpp"

namespace cvn {

std::string keep_open_script(std::string_view command_line, std::string_view shell) {
  // `trap :` (not an ignore) keeps this shell alive through Ctrl-C while children still get the
  // default action; exec resets it for the interactive shell.
  return "trap : INT; " + std::string(command_line) + "; trap - INT; exec " + shell_single_quote(shell) + " -i";
}

std::string interactive_shell(const std::optional<std::string>& login_shell) {
  if (login_shell && !login_shell->empty()) return *login_shell;
  return "/bin/bash";
}

std::vector<std::string> terminal_emulators(const std::optional<std::string>& terminal_variable) {
  std::vector<std::string> names;
  if (terminal_variable && !terminal_variable->empty()) names.push_back(*terminal_variable);
  for (const char* name : {"x-terminal-emulator", "kgx", "gnome-terminal", "konsole", "xfce4-terminal",
                           "alacritty", "kitty", "foot", "xterm"}) {
    names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> terminal_argv(const std::string& emulator, const std::string& script) {
  const std::string name = std::filesystem::path(emulator).filename().string();
  std::vector<std::string> argv{emulator};
  if (name == "gnome-terminal" || name == "kgx") {
    argv.emplace_back("--");  // the rest is the command and its arguments
  } else if (name == "xfce4-terminal") {
    argv.emplace_back("-x");  // its "-e" takes one string and splits it itself
  } else if (name == "kitty" || name == "foot") {
    // the command follows the options directly
  } else {
    argv.emplace_back("-e");  // xterm's convention, which Debian requires of x-terminal-emulator
  }
  for (const char* word : {"/bin/sh", "-c"}) argv.emplace_back(word);
  argv.push_back(script);
  return argv;
}

Result<void> launch_first_terminal(ProcessRunner& processes, const std::vector<std::string>& emulators,
                                   const std::string& script, const std::string& search_path) {
  std::string error = os_error_text(ENOENT);
  std::string tried;
  for (const std::string& emulator : emulators) {
    tried += (tried.empty() ? "" : ", ") + emulator;
    const auto program = find_program(emulator, search_path);
    if (!program) continue;
    std::vector<std::string> argv = terminal_argv(emulator, script);
    ProcessSpec spec;
    spec.program = *program;
    spec.args.assign(argv.begin() + 1, argv.end());
    auto started = processes.spawn_detached(spec);
    if (started) return ok();
    error = started.error();
  }
  return fail(error + "; tried " + tried);
}

Result<void> launch_terminal(ProcessRunner& processes, Environment& environment, const std::string& command_line) {
  return launch_first_terminal(processes, terminal_emulators(environment.variable("TERMINAL")),
                               keep_open_script(command_line, interactive_shell(environment.login_shell())),
                               client_search_path());
}

}  // namespace cvn
