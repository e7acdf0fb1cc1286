// The Codex terminal with a real emulator on a real (virtual) display: after codex has printed
// its error and exited, xterm's window is still there, running the user's interactive shell in
// the directory and environment the command line set up. Run under xvfb-run.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "codex/codex_terminal.hpp"
#include "platform/posix/posix_process_runner.hpp"
#include "support/temp_home.hpp"
#include "support/test_machine.hpp"

namespace {

namespace fs = std::filesystem;

// Reads through the stream buffer rather than by file size, since files under /proc report a size
// of zero; a file that cannot be opened yields an empty string.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Splits the NUL-separated records of /proc cmdline and environ files; a trailing NUL ends the
// last record without adding an empty one, so "/bin/bash", NUL, "-i", NUL gives exactly two parts.
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, '\0')) parts.push_back(part);
  return parts;
}

int parent_of(int pid) {
  // "pid (comm) state ppid ..."; comm may hold spaces, so read after the last ')'.
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  // Skips the last closing parenthesis and the space after it, leaving "state ppid ..." to be read
  // in that order.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  char state = 0;
  int ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

// The live processes whose working directory is `dir`.
std::vector<int> processes_in(const fs::path& dir) {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names under /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    // A process that exits meanwhile or belongs to another user fails to give its cwd link; the
    // error code keeps the scan going instead of throwing.
    if (fs::read_symlink(entry.path() / "cwd", error) == dir && !error) found.push_back(std::stoi(name));
  }
  return found;
}

// Collects all the command writes to standard output; a command that cannot be started gives an
// empty string, which the later find treats as no match.
std::string command_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

TEST(TerminalWindow, StaysOpenWithAShellAfterCodexExits) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display";
  cvn::test::TempDir root;
  // Canonical paths, because the cwd links read from /proc are fully resolved and are compared
  // exactly.
  const fs::path home = fs::canonical(root.path()) / "home";
  const fs::path bin = fs::canonical(root.path()) / "runtime" / "bin";
  const fs::path ran = root.path() / "codex-ran";
  cvn::test::write_file(home / ".codex" / "corvane.env", "export CVN_API_KEY='xterm-key'\n");
  // The codex in the runtime's bin prints an error, creates the marker file so the test knows it
  // ran, and exits with status 2.
  cvn::test::write_file(bin / "codex", "#!/bin/sh\necho 'codex: start-up failed'\n: > '" + ran.string() + "'\nexit 2\n");
  fs::permissions(bin / "codex", fs::perms(0755));

  cvn::test::TestMachine test;
  test.home.path = home;
  // TERMINAL selects xterm as the emulator, and /bin/bash is the shell the window must keep
  // running after codex ends.
  test.environment.variables["TERMINAL"] = "xterm";
  test.environment.shell = "/bin/bash";
  cvn::PosixProcessRunner processes;
  cvn::Machine machine{test.home, test.clock, test.credentials, processes, test.http, test.app, test.environment};
  ASSERT_TRUE(cvn::open_codex_terminal_for_platform(machine, bin).ok());

  // Polls every 50 ms, for up to 20 s over 400 tries, until the marker appears.
  for (int i = 0; i < 400 && !fs::exists(ran); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(ran)) << "codex never ran in the terminal";
  // Long enough for a window that closes with its command to be gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  std::optional<int> shell, terminal;
  for (const int pid : processes_in(home)) {
    const auto argv = split_nul(slurp("/proc/" + std::to_string(pid) + "/cmdline"));
    // Only the exact argument list of bash with -i counts, so other processes in the directory are
    // ignored.
    if (argv == std::vector<std::string>{"/bin/bash", "-i"}) shell = pid;
  }
  ASSERT_TRUE(shell) << "no interactive shell runs in the home directory after codex exited";
  const int parent = parent_of(*shell);
  // comm ends with a newline.
  EXPECT_EQ(slurp("/proc/" + std::to_string(parent) + "/comm"), "xterm\n");
  terminal = parent;

  const auto environment = split_nul(slurp("/proc/" + std::to_string(*shell) + "/environ"));
  const auto has = [&](const std::string& prefix) {
    for (const auto& entry : environment) {
      if (entry.starts_with(prefix)) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("CVN_API_KEY=xterm-key")) << "the env file's key is not in the shell's environment";
  // The trailing colon requires bin to be the first PATH element, not merely a prefix of a longer
  // first entry.
  EXPECT_TRUE(has("PATH=" + bin.string() + ":")) << "the runtime's bin directory is not first on the shell's PATH";

  // xwininfo prints each window's name and class pair, so this class pair shows an xterm window
  // exists on the display.
  EXPECT_NE(command_output("xwininfo -root -tree").find("(\"xterm\" \"XTerm\")"), std::string::npos)
      << "no xterm window on the display";

  ::kill(*terminal, SIGTERM);
}

}  // namespace
