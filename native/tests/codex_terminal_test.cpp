// The terminal command line, the osascript arguments, what a shell does with the line, and on
// Linux the choice of terminal emulator and the script that keeps its window open.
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

// terminal_command_line joins four steps: cd to home, source the env file only if it exists,
// prepend the bin directory and a fixed list ahead of the inherited $PATH, then run codex. Every
// path is single-quoted, and an embedded quote becomes '\'' (close, escaped quote, reopen), so
// backslashes, double quotes and $ stay literal. The last case shows that an invalid UTF-8 byte in
// a path is replaced, not kept or refused.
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

// The line goes into the second -e script as an AppleScript string literal. Backslash and double
// quote each get a backslash, and single quotes pass unchanged, so \b becomes \\b and "$PATH"
// becomes \"$PATH\".
TEST(CodexTerminal, OsascriptArguments) {
  const std::string line = "cd '/h/a\\b'; export PATH='/x':\"$PATH\"; codex";
  const std::vector<std::string> expected = {
      "-e", "tell application \"Terminal\" to activate", "-e",
      "tell application \"Terminal\" to do script \"cd '/h/a\\\\b'; export PATH='/x':\\\"$PATH\\\"; codex\""};
  EXPECT_EQ(cvn::osascript_arguments(line), expected);
  EXPECT_EQ(cvn::applescript_string_literal(""), "\"\"");
  // The input is a backslash followed by a quote. It comes out as quote, two backslashes,
  // backslash-quote, quote.
  EXPECT_EQ(cvn::applescript_string_literal("\\\""), "\"\\\\\\\"\"");
}

// The line is single-quoted once more so that popen's own shell passes it to /bin/sh -c as one
// argument. Only stdout is read, and "<popen failed>" makes a popen failure show up as a mismatch.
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
  // Directory names with a quote, double quotes, $ and a backslash check that the quoting holds up
  // in a real shell, not just in the text.
  const fs::path home = root.path() / "it's \"home\"";
  const fs::path bin = root.path() / "run $time\\bin";
  const fs::path env = home / ".codex" / "corvane.env";
  // The env file writes its value with the '\'' idiom, so once the file is sourced the key is
  // k'ey.
  cvn::test::write_file(env, "export CVN_API_KEY='k'\\''ey'\n");
  // This codex prints the working directory, the key and the first PATH entry, separated by |. The
  // ${PATH%%:*} expansion cuts everything from the first colon on.
  cvn::test::write_file(bin / "codex", "#!/bin/sh\nprintf '%s|%s|%s' \"$(pwd)\" \"$CVN_API_KEY\" \"${PATH%%:*}\"\n");
  fs::permissions(bin / "codex", fs::perms(0755));
  const std::string line = cvn::terminal_command_line(home, env, bin);
  EXPECT_EQ(run_shell(line), home.string() + "|k'ey|" + bin.string());

  // Without the env file the [ -f ] guard skips sourcing: the key prints empty and codex still
  // runs.
  fs::remove(env);
  EXPECT_EQ(run_shell(line), home.string() + "||" + bin.string());
}

// How each emulator is told to run the script: the command after its own option, or after none.
TEST(CodexTerminal, EachEmulatorGetsTheScriptItsWay) {
  // Every argv ends with these three words; with() puts the emulator and its own option in front
  // of them.
  const std::vector<std::string> sh = {"/bin/sh", "-c", "S"};
  const auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), sh.begin(), sh.end());
    return head;
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"x-terminal-emulator", with({"x-terminal-emulator", "-e"})},
      {"kgx", with({"kgx", "--"})},
      {"gnome-terminal", with({"gnome-terminal", "--"})},
      {"konsole", with({"konsole", "-e"})},
      {"xfce4-terminal", with({"xfce4-terminal", "-x"})},
      {"alacritty", with({"alacritty", "-e"})},
      {"kitty", with({"kitty"})},
      {"foot", with({"foot"})},
      {"xterm", with({"xterm", "-e"})},
      // $TERMINAL may name a path: the emulator is known by its file name.
      {"/opt/foot/bin/foot", with({"/opt/foot/bin/foot"})},
      {"/usr/bin/gnome-terminal", with({"/usr/bin/gnome-terminal", "--"})},
      // Unknown emulators get xterm's convention.
      {"st", with({"st", "-e"})},
      {"footclient", with({"footclient", "-e"})},
  };
  // kgx and gnome-terminal take --, xfce4-terminal takes -x, and kitty and foot take the command
  // bare. footclient is matched by its exact file name, so it gets -e and not foot's rule.
  for (const auto& [emulator, argv] : cases) EXPECT_EQ(cvn::terminal_argv(emulator, "S"), argv) << emulator;
}

TEST(CodexTerminal, TerminalVariableFirstThenTheKnownOrder) {
  // terminal_emulators returns these nine in this order. An unset or empty $TERMINAL adds nothing,
  // and a set one is put first exactly as given, path included.
  const std::vector<std::string> known = {"x-terminal-emulator", "kgx", "gnome-terminal", "konsole", "xfce4-terminal",
                                          "alacritty", "kitty", "foot", "xterm"};
  EXPECT_EQ(cvn::terminal_emulators(std::nullopt), known);
  EXPECT_EQ(cvn::terminal_emulators(std::string()), known);
  auto preferred = known;
  preferred.insert(preferred.begin(), "/home/a/bin/wezterm");
  EXPECT_EQ(cvn::terminal_emulators(std::string("/home/a/bin/wezterm")), preferred);
}

// In the script, "trap : INT" gives INT a no-op handler, so an interrupt cannot end the script
// itself. "trap - INT" restores the default before the user's shell replaces the script. The shell
// path is single-quoted, and interactive_shell falls back to /bin/bash when the login shell is
// unset or empty.
TEST(CodexTerminal, KeepOpenScript) {
  EXPECT_EQ(cvn::keep_open_script("cd '/h'; codex", "/usr/bin/zsh"),
            "trap : INT; cd '/h'; codex; trap - INT; exec '/usr/bin/zsh' -i");
  EXPECT_EQ(cvn::keep_open_script("codex", "/opt/it's/fish"), "trap : INT; codex; trap - INT; exec '/opt/it'\\''s/fish' -i");
  EXPECT_EQ(cvn::interactive_shell(std::string("/bin/zsh")), "/bin/zsh");
  EXPECT_EQ(cvn::interactive_shell(std::string()), "/bin/bash");
  EXPECT_EQ(cvn::interactive_shell(std::nullopt), "/bin/bash");
}

// run and run_inheriting just fail. spawn_detached records every attempt, refused ones included,
// and fails for a program whose file name is listed in refuse, so a test can read off the order in
// which candidates were tried.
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

// Writes an executable file with mode 0755; the default body is a bare shebang.
void add_program(const fs::path& dir, const std::string& name, const std::string& body = "#!/bin/sh\n") {
  cvn::test::write_file(dir / name, body);
  fs::permissions(dir / name, fs::perms(0755));
}

TEST(CodexTerminal, LinuxPicksTheFirstTerminalThatStarts) {
  // The search path has an empty element ("::") between the two directories. The first directory
  // holds a gnome-terminal that is not executable and must be passed over. konsole is then the
  // first of the known order that is found: the resolved full path is spawned, and args leave out
  // the program itself.
  cvn::test::TempDir first, second;
  add_program(second.path(), "xterm");
  add_program(second.path(), "konsole");
  cvn::test::write_file(first.path() / "gnome-terminal", "not executable");
  const std::string search_path = first.path().string() + "::" + second.path().string();
  const std::vector<std::string> emulators = cvn::terminal_emulators(std::nullopt);

  RecordingProcesses processes;
  ASSERT_TRUE(cvn::launch_first_terminal(processes, emulators, "S", search_path).ok());
  ASSERT_EQ(processes.spawned.size(), 1u);
  EXPECT_EQ(processes.spawned[0].program, (second.path() / "konsole").string());
  EXPECT_EQ(processes.spawned[0].args, (std::vector<std::string>{"-e", "/bin/sh", "-c", "S"}));

  processes.spawned.clear();
  // Refusing konsole leaves two recorded spawns: konsole, then xterm, which succeeds.
  processes.refuse = {"konsole"};
  ASSERT_TRUE(cvn::launch_first_terminal(processes, emulators, "S", search_path).ok());
  ASSERT_EQ(processes.spawned.size(), 2u);
  EXPECT_EQ(processes.spawned[1].program, (second.path() / "xterm").string());

  // Every start failed: the last failure, and everything that was looked for.
  processes.spawned.clear();
  // The error joins the last spawn failure with the whole list of names that were looked for, in
  // order.
  processes.refuse = {"konsole", "xterm"};
  EXPECT_EQ(cvn::launch_first_terminal(processes, emulators, "S", search_path).error(),
            "Exec format error; tried x-terminal-emulator, kgx, gnome-terminal, konsole, xfce4-terminal, alacritty, "
            "kitty, foot, xterm");

  // $TERMINAL wins over everything installed, and is found by name or by path.
  add_program(first.path(), "x-terminal-emulator");
  // x-terminal-emulator now heads the known order and is installed, so choosing kitty shows that
  // $TERMINAL comes first. kitty also takes its command bare.
  add_program(first.path(), "kitty");
  processes.spawned.clear();
  processes.refuse.clear();
  ASSERT_TRUE(cvn::launch_first_terminal(processes, cvn::terminal_emulators("kitty"), "S", search_path).ok());
  EXPECT_EQ(processes.spawned.at(0).program, (first.path() / "kitty").string());
  EXPECT_EQ(processes.spawned.at(0).args, (std::vector<std::string>{"/bin/sh", "-c", "S"}));
  // Here $TERMINAL is a full path, which is used as given instead of being looked up by name.
  const std::string foot = (second.path() / "foot").string();
  add_program(second.path(), "foot");
  processes.spawned.clear();
  ASSERT_TRUE(cvn::launch_first_terminal(processes, cvn::terminal_emulators(foot), "S", search_path).ok());
  EXPECT_EQ(processes.spawned.at(0).program, foot);

  // A $TERMINAL that is not installed is passed over and named first in the error.
  processes.spawned.clear();
  // wezterm is nowhere on the search path, so the first installed known emulator is started
  // instead.
  ASSERT_TRUE(cvn::launch_first_terminal(processes, cvn::terminal_emulators("wezterm"), "S", search_path).ok());
  EXPECT_EQ(processes.spawned.at(0).program, (first.path() / "x-terminal-emulator").string());
  cvn::test::TempDir empty;
  // With an empty search directory nothing resolves, and the not-found text is reported with
  // wezterm first in the list.
  EXPECT_EQ(cvn::launch_first_terminal(processes, cvn::terminal_emulators("wezterm"), "S", empty.path().string())
                .error(),
            "No such file or directory (os error 2); tried wezterm, x-terminal-emulator, kgx, gnome-terminal, konsole, "
            "xfce4-terminal, alacritty, kitty, foot, xterm");
}

// The whole way with real processes: an emulator that only runs its command, the real /bin/sh,
// a codex that fails at start-up. Its output is still there when the user's shell takes over, in
// the directory and with the key and search path the command line set up; an interrupt that
// ends codex does not end the window's script.
TEST(CodexTerminal, TheWindowOutlivesCodex) {
  cvn::test::TempDir root;
  const fs::path home = root.path() / "it's home";
  const fs::path bin = root.path() / "run time" / "bin";
  const fs::path terminals = root.path() / "terminals";
  const fs::path screen = root.path() / "screen";
  const fs::path env = home / ".codex" / "corvane.env";
  cvn::test::write_file(env, "export CVN_API_KEY='k'\\''ey'\n");
  // The stand-in emulator drops its "-e" and shows what its command prints on the "screen".
  add_program(terminals, "xterm", "#!/bin/sh\nshift\nexec \"$@\" > " + cvn::shell_single_quote(screen.string()) + " 2>&1\n");
  // The user's shell prints its arguments, directory, key and first PATH entry. This shows that
  // the exec'd shell inherits what the command line set up, and that it gets -i.
  const fs::path shell = root.path() / "user shell";
  add_program(root.path(), "user shell",
              "#!/bin/sh\nprintf 'shell %s in %s key=%s path=%s\\n' \"$*\" \"$(pwd)\" \"$CVN_API_KEY\" \"${PATH%%:*}\"\n");

  // Each window installs its own codex and clears the screen file. It passes "/nonexistent" as the
  // search path, so only $TERMINAL, given as a full path, can resolve.
  const auto open_window = [&](const std::string& codex_body) {
    add_program(bin, "codex", codex_body);
    fs::remove(screen);
    cvn::test::FixedEnvironment environment;
    environment.shell = shell.string();
    environment.variables["TERMINAL"] = (terminals / "xterm").string();
    cvn::PosixProcessRunner processes;
    const std::string script =
        cvn::keep_open_script(cvn::terminal_command_line(home, env, bin), cvn::interactive_shell(environment.login_shell()));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(cvn::launch_first_terminal(processes, cvn::terminal_emulators(environment.variable("TERMINAL")), script,
                                           "/nonexistent")
                    .ok());
    // The spawn is detached: launching must return at once and not wait for the window's script.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500)) << "waited for the window";
    const std::string expected_end = "key=k'ey path=" + bin.string() + "\n";
    std::string shown;
    // The window runs on its own, so the screen is polled up to 200 times at 25 ms (about 5 s)
    // until it ends with the shell's last line.
    for (int i = 0; i < 200; ++i) {
      shown = fs::exists(screen) ? cvn::test::read_file(screen) : "";
      if (shown.ends_with(expected_end)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return shown;
  };

  // codex writes to stderr and exits with 3. The emulator's 2>&1 puts the message on the screen,
  // and the script still goes on to the interactive shell.
  EXPECT_EQ(open_window("#!/bin/sh\necho 'codex: cannot start: missing module' >&2\nexit 3\n"),
            "codex: cannot start: missing module\nshell -i in " + home.string() + " key=k'ey path=" + bin.string() + "\n");
  // kill -INT 0 signals the whole process group. codex dies at its default INT action before "not
  // reached", while the script's no-op trap lets it go on to the shell.
  EXPECT_EQ(open_window("#!/bin/sh\necho 'codex: interrupted'\nkill -INT 0\nsleep 5\necho 'not reached'\n"),
            "codex: interrupted\nshell -i in " + home.string() + " key=k'ey path=" + bin.string() + "\n");
}

TEST(CodexTerminal, NoTerminalAnywhere) {
  cvn::test::TempDir home, empty;
  cvn::test::TestMachine test;
  test.home.path = home.path();
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", empty.path().c_str(), 1);
  const auto opened = cvn::open_codex_terminal_for_platform(test.machine, home.path() / "bin");
  ::setenv("PATH", old_path.c_str(), 1);
  // The platform entry point adds the "open Codex terminal: " prefix to the launcher's error.
  EXPECT_EQ(opened.error(),
            "open Codex terminal: No such file or directory (os error 2); tried x-terminal-emulator, kgx, "
            "gnome-terminal, konsole, xfce4-terminal, alacritty, kitty, foot, xterm");

  // Without a home directory the call fails before any terminal is looked for.
  test.home.path.reset();
  EXPECT_EQ(cvn::open_codex_terminal_for_platform(test.machine, "/b").error(), "cannot locate home directory");
}

// Every request fails and is counted, so a count of zero shows that nothing was asked of the
// network.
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
  // Built from the fixture's parts, but with CountingHttp as the HTTP client.
  cvn::Machine machine{test.home, test.clock, test.credentials, test.processes, http, test.app, test.environment};
  const auto runtime = cvn::ensure_runtime_internal(machine);
  ASSERT_FALSE(runtime.ok()) << "this machine has no application directories, so the runtime step fails";
  bool token_asked = false;
  // Records whether open_codex_terminal asked for a token.
  const auto token = [&](cvn::Machine&) -> cvn::Result<std::string> {
    token_asked = true;
    return std::string("tok");
  };
  // The runtime error comes back unchanged, before the token callback, any request or any file
  // under .codex.
  EXPECT_EQ(cvn::open_codex_terminal(machine, token).error(), runtime.error());
  EXPECT_FALSE(token_asked);
  EXPECT_EQ(http.calls, 0);
  EXPECT_FALSE(fs::exists(home.path() / ".codex"));
}

}  // namespace
