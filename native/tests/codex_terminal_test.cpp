// The terminal command line, the osascript arguments, what a shell does with the line, and the
// choice of terminal emulator on Linux.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/text.hpp"
#include "codex/codex_terminal.hpp"
#include "platform/posix/posix_process_runner.hpp"
#include "platform/terminal_launcher.hpp"
#include "runtime/runtime_installer.hpp"
#include "support/temp_home.hpp"
#include "support/test_machine.hpp"

namespace {

namespace fs = std::filesystem;

TEST(CodexTerminal, CommandLines) {
  struct Case {
    fs::path home, env, bin;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"/home/ann", "/home/ann/.codex/corvane.env", "/home/ann/.local/bin",
       "cd '/home/ann'; if [ -f '/home/ann/.codex/corvane.env' ]; then . '/home/ann/.codex/corvane.env'; fi; "
       "export PATH='/home/ann/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin':\"$PATH\"; "
       "codex"},
      {"/home/o'neil", "/home/o'neil/.codex/corvane.env", "/opt/run time/bin",
       "cd '/home/o'\\''neil'; if [ -f '/home/o'\\''neil/.codex/corvane.env' ]; then . "
       "'/home/o'\\''neil/.codex/corvane.env'; fi; export PATH='/opt/run time/bin:/opt/homebrew/bin:/usr/local/bin:"
       "/usr/bin:/bin:/usr/sbin:/sbin':\"$PATH\"; codex"},
      {"/h/back\\slash", "/h/e\"nv", "/b/$x",
       "cd '/h/back\\slash'; if [ -f '/h/e\"nv' ]; then . '/h/e\"nv'; fi; export PATH='/b/$x:/opt/homebrew/bin:"
       "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin':\"$PATH\"; codex"},
      {std::string("/h/bad\xff"), "/e", "/b",
       "cd '/h/bad\xEF\xBF\xBD'; if [ -f '/e' ]; then . '/e'; fi; export PATH='/b:/opt/homebrew/bin:/usr/local/bin:"
       "/usr/bin:/bin:/usr/sbin:/sbin':\"$PATH\"; codex"},
  };
  for (const auto& c : cases) EXPECT_EQ(cvn::terminal_command_line(c.home, c.env, c.bin), c.line);
}

TEST(CodexTerminal, OsascriptArguments) {
  const std::string line = "cd '/h/a\\b'; export PATH='/x':\"$PATH\"; codex";
  const std::vector<std::string> expected = {
      "-e", "tell application \"Terminal\" to activate", "-e",
      "tell application \"Terminal\" to do script \"cd '/h/a\\\\b'; export PATH='/x':\\\"$PATH\\\"; codex\""};
  EXPECT_EQ(cvn::osascript_arguments(line), expected);
  EXPECT_EQ(cvn::applescript_string_literal(""), "\"\"");
  EXPECT_EQ(cvn::applescript_string_literal("\\\""), "\"\\\\\\\"\"");
}

std::string run_shell(const std::string& line) {
  FILE* pipe = ::popen(("/bin/sh -c " + cvn::shell_single_quote(line)).c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string out;
  char buffer[512];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

// The shell changes to the home directory, sources the env file when it is there, and finds
// `codex` in the runtime's bin directory first.
TEST(CodexTerminal, TheShellRunsTheLineAsMeant) {
  cvn::test::TempDir root;
  const fs::path home = root.path() / "it's \"home\"";
  const fs::path bin = root.path() / "run $time\\bin";
  const fs::path env = home / ".codex" / "corvane.env";
  cvn::test::write_file(env, "export CVN_API_KEY='k'\\''ey'\n");
  cvn::test::write_file(bin / "codex", "#!/bin/sh\nprintf '%s|%s|%s' \"$(pwd)\" \"$CVN_API_KEY\" \"${PATH%%:*}\"\n");
  fs::permissions(bin / "codex", fs::perms(0755));
  const std::string line = cvn::terminal_command_line(home, env, bin);
  EXPECT_EQ(run_shell(line), home.string() + "|k'ey|" + bin.string());

  fs::remove(env);
  EXPECT_EQ(run_shell(line), home.string() + "||" + bin.string());
}

class RecordingProcesses : public cvn::ProcessRunner {
 public:
  std::vector<cvn::ProcessSpec> spawned;
  std::vector<std::string> refuse;  // programs whose start fails
  cvn::Result<cvn::ProcessOutcome> run(const cvn::ProcessSpec&) override { return cvn::fail("not used"); }
  cvn::Result<cvn::ProcessOutcome> run_inheriting(const cvn::ProcessSpec&) override { return cvn::fail("not used"); }
  cvn::Result<void> spawn_detached(const cvn::ProcessSpec& spec) override {
    spawned.push_back(spec);
    for (const auto& name : refuse) {
      if (fs::path(spec.program).filename() == name) return cvn::fail("Exec format error");
    }
    return cvn::ok();
  }
};

void add_program(const fs::path& dir, const std::string& name) {
  cvn::test::write_file(dir / name, "#!/bin/sh\n");
  fs::permissions(dir / name, fs::perms(0755));
}

TEST(CodexTerminal, LinuxPicksTheFirstTerminalFound) {
  cvn::test::TempDir first, second;
  add_program(second.path(), "xterm");
  add_program(second.path(), "konsole");
  cvn::test::write_file(first.path() / "gnome-terminal", "not executable");
  const std::string search_path = first.path().string() + "::" + second.path().string();

  RecordingProcesses processes;
  ASSERT_TRUE(cvn::launch_first_terminal(processes, "codex line", search_path).ok());
  ASSERT_EQ(processes.spawned.size(), 1u);
  EXPECT_EQ(processes.spawned[0].program, (second.path() / "konsole").string());
  EXPECT_EQ(processes.spawned[0].args, (std::vector<std::string>{"-e", "/bin/sh", "-c", "codex line"}));

  processes.spawned.clear();
  processes.refuse = {"konsole"};
  ASSERT_TRUE(cvn::launch_first_terminal(processes, "codex line", search_path).ok());
  ASSERT_EQ(processes.spawned.size(), 2u);
  EXPECT_EQ(processes.spawned[1].program, (second.path() / "xterm").string());

  processes.spawned.clear();
  processes.refuse = {"konsole", "xterm"};
  EXPECT_EQ(cvn::launch_first_terminal(processes, "codex line", search_path).error(), "Exec format error");

  add_program(first.path(), "x-terminal-emulator");
  processes.spawned.clear();
  processes.refuse.clear();
  ASSERT_TRUE(cvn::launch_first_terminal(processes, "codex line", search_path).ok());
  EXPECT_EQ(processes.spawned.at(0).program, (first.path() / "x-terminal-emulator").string());
}

// With the real process runner: the emulator gets the line as one argument and is not waited for.
TEST(CodexTerminal, RealSpawnHandsTheLineToTheEmulator) {
  cvn::test::TempDir dir;
  const fs::path record = dir.path() / "args";
  cvn::test::write_file(dir.path() / "xterm", "#!/bin/sh\nsleep 2\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\n");
  fs::permissions(dir.path() / "xterm", fs::perms(0755));
  cvn::PosixProcessRunner processes;
  const std::string line = "cd '/h'; export PATH='/b':\"$PATH\"; codex";
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(cvn::launch_first_terminal(processes, line, dir.path().string()).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
  for (int i = 0; i < 100 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(cvn::test::read_file(record), "-e\n/bin/sh\n-c\n" + line + "\n");
}

TEST(CodexTerminal, NoTerminalAnywhere) {
  cvn::test::TempDir home, empty;
  cvn::test::TestMachine test;
  test.home.path = home.path();
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", empty.path().c_str(), 1);
  const auto opened = cvn::open_codex_terminal_for_platform(test.machine, home.path() / "bin");
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(opened.error(),
            "open Codex terminal: no terminal emulator found (tried x-terminal-emulator, gnome-terminal, konsole, "
            "xterm)");

  test.home.path.reset();
  EXPECT_EQ(cvn::open_codex_terminal_for_platform(test.machine, "/b").error(), "cannot locate home directory");
}

class CountingHttp : public cvn::HttpClient {
 public:
  int calls = 0;
  cvn::Result<cvn::HttpResponse> get(const cvn::HttpRequest&) override {
    ++calls;
    return cvn::fail("no network here");
  }
};

// The runtime step comes first and its failure ends the command before any request or file.
TEST(CodexTerminal, RuntimeStepFirst) {
  cvn::test::TempDir home;
  cvn::test::TestMachine test;
  test.home.path = home.path();
  CountingHttp http;
  cvn::Machine machine{test.home, test.clock, test.credentials, test.processes, http, test.app, test.environment};
  const auto runtime = cvn::ensure_runtime_internal(machine);
  ASSERT_FALSE(runtime.ok()) << "this machine has no application directories, so the runtime step fails";
  bool token_asked = false;
  const auto token = [&](cvn::Machine&) -> cvn::Result<std::string> {
    token_asked = true;
    return std::string("tok");
  };
  EXPECT_EQ(cvn::open_codex_terminal(machine, token).error(), runtime.error());
  EXPECT_FALSE(token_asked);
  EXPECT_EQ(http.calls, 0);
  EXPECT_FALSE(fs::exists(home.path() / ".codex"));
}

}  // namespace
