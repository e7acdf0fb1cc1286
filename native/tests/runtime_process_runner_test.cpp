/*
 * Exercises the POSIX process runner through `/bin/sh` scripts: captured runs must report the exit
 * code or signal, both output streams, time-outs and start failures, while `run_inheriting` and
 * `spawn_detached` cover uncaptured and detached launches. The `sh` helper builds each spec as `sh
 * -c script` with an optional time limit, and `ended` polls /proc to confirm that processes
 * started by a killed script are gone. Each test gets a fresh runner and a temporary directory
 * from the fixture. Scripts leave pid files and markers there, which the test reads after the run
 * returns.
 */
#include "platform/posix/posix_process_runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/runtime_fixture.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cvn::ProcessSpec;
using cvn::test::read_file;
using cvn::test::write_executable;

// Builds a spec that runs `script` through `/bin/sh -c`, so one string can drive exit codes,
// signals, background children and stream output; the timeout stays empty unless given.
ProcessSpec sh(const std::string& script, std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
  ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", script};
  spec.timeout = timeout;
  return spec;
}

// A killed process stays a zombie until its new parent reaps it; both count as ended.
bool ended(pid_t pid) {
  // Polls up to 100 times at 20 ms, about two seconds in all, then gives up with false. A vanished
  // /proc entry makes read_file throw, which counts as ended; matching ") Z" finds the state field
  // right after the parenthesised command name.
  for (int i = 0; i < 100; ++i) {
    std::string state;
    try {
      state = read_file("/proc/" + std::to_string(pid) + "/stat");
    } catch (...) {
      return true;
    }
    if (state.find(") Z") != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class ProcessRunnerTest : public ::testing::Test {
 protected:
  cvn::PosixProcessRunner runner;
  cvn::test::TempDir dir;
};

TEST_F(ProcessRunnerTest, ReportsStreamsAndHowTheProgramEnded) {
  struct Case {
    std::string script;
    bool exited;
    int exit_code;
    int signal;
    std::string out;
    std::string err;
  };
  // The cases cover a clean exit writing both streams, a non-zero exit that keeps earlier output,
  // death by SIGTERM, and a script that reads standard input before printing.
  const std::vector<Case> cases = {
      {"printf out; printf err >&2", true, 0, 0, "out", "err"},
      {"echo partial; exit 7", true, 7, 0, "partial\n", ""},
      {"kill -TERM $$", false, -1, SIGTERM, "", ""},
      // Standard input is empty, so a program reading it ends at once.
      {"cat; echo after-stdin", true, 0, 0, "after-stdin\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto outcome = runner.run(sh(c.script));
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome->exited, c.exited);
    // exit_code is compared only for runs that exited; the SIGTERM row lists -1, but that value is
    // never asserted.
    if (c.exited) EXPECT_EQ(outcome->exit_code, c.exit_code);
    EXPECT_EQ(outcome->signal, c.signal);
    EXPECT_FALSE(outcome->timed_out);
    EXPECT_EQ(outcome->out, c.out);
    EXPECT_EQ(outcome->err, c.err);
    // success() must hold exactly for a normal exit with code 0, so both the exit-7 row and the
    // SIGTERM row count as failures.
    EXPECT_EQ(outcome->success(), c.exited && c.exit_code == 0);
  }
}

TEST_F(ProcessRunnerTest, ChattyProgramOnBothStreamsDoesNotDeadlock) {
  // Far more than a pipe buffer on each stream, interleaved.
  auto outcome = runner.run(sh(
      "i=0; while [ $i -lt 2000 ]; do "
      "printf '%0500d\\n' $i; printf '%0500d\\n' $i >&2; i=$((i+1)); done",
      20s));
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_TRUE(outcome->success());
  // Each printf writes 500 digits plus a newline, 501 bytes, for 2000 rounds, giving 1,002,000
  // bytes per stream; the 20 s limit keeps a stalled run from hanging the test.
  EXPECT_EQ(outcome->out.size(), 2000u * 501u);
  EXPECT_EQ(outcome->err.size(), 2000u * 501u);
}

TEST_F(ProcessRunnerTest, TimeLimitKillsTheProgramAndWhatItStarted) {
  auto pid_file = dir.path() / "grandchild.pid";
  auto started = std::chrono::steady_clock::now();
  // The script backgrounds a 30 s sleep, records its pid, prints and then waits, so only the 300
  // ms limit can end it; the recorded pid shows whether the kill reached the grandchild and not
  // only the shell.
  auto outcome = runner.run(sh("sleep 30 & echo $! > '" + pid_file.string() + "'; echo waiting; wait", 300ms));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_TRUE(outcome->timed_out);
  EXPECT_FALSE(outcome->success());
  EXPECT_EQ(outcome->out, "waiting\n");
  // 5 s leaves room to kill and reap while staying far below the 30 s sleep.
  EXPECT_LT(took, 5s);
  EXPECT_TRUE(ended(std::stoi(read_file(pid_file)))) << "the background sleep survived the time limit";
}

TEST_F(ProcessRunnerTest, ProgramThatLeavesABackgroundChildHoldingThePipesStillReturns) {
  auto started = std::chrono::steady_clock::now();
  // The background sleep inherits the output pipes and holds them open for 20 s after the shell
  // exits; the 10 s bound shows the run returns on the shell's exit instead of waiting for
  // end-of-file.
  auto outcome = runner.run(sh("sleep 20 & echo done"));
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_TRUE(outcome->success());
  EXPECT_EQ(outcome->out, "done\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// A captured run gets its own variables on top of the client's, at most `output_limit` bytes of
// each stream, and its own session without a controlling terminal.
TEST_F(ProcessRunnerTest, OwnVariablesBoundedOutputOwnSession) {
  ::setenv("CVN_RUNNER_KEPT", "from the client", 1);
  ::setenv("CVN_RUNNER_REPLACED", "old", 1);
  // Prints the three variables to stdout, then 100000 zero bytes and the session id to stderr;
  // with a 1000-byte limit, stderr keeps only the first 1000 zero bytes, so the session id written
  // there is cut off.
  auto spec = sh(
      "printf '%s|%s|%s' \"$CVN_RUNNER_KEPT\" \"$CVN_RUNNER_REPLACED\" \"$CVN_RUNNER_NEW\"; "
      "head -c 100000 /dev/zero >&2; cut -d' ' -f6 /proc/self/stat >&2");
  // CVN_RUNNER_REPLACED overrides the inherited value, CVN_RUNNER_NEW is added, and its value
  // containing '=' must arrive unsplit.
  spec.environment = {{"CVN_RUNNER_REPLACED", "new"}, {"CVN_RUNNER_NEW", "a=b"}};
  spec.output_limit = 1000;
  auto outcome = runner.run(spec);
  ::unsetenv("CVN_RUNNER_KEPT");
  ::unsetenv("CVN_RUNNER_REPLACED");
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_TRUE(outcome->success());
  EXPECT_EQ(outcome->out, "from the client|new|a=b");
  EXPECT_EQ(outcome->err.size(), 1000u);

  // Field 6 of /proc/self/stat is the session id and field 7 the terminal number; the session must
  // differ from the test's own.
  auto session = runner.run(sh("cut -d' ' -f6 /proc/self/stat; cut -d' ' -f7 /proc/self/stat"));
  ASSERT_TRUE(session.ok());
  const std::string own_session = std::to_string(::getsid(0));
  EXPECT_NE(session->out.substr(0, session->out.find('\n')), own_session);
  EXPECT_EQ(session->out.substr(session->out.find('\n') + 1), "0\n");  // tty_nr: no terminal
}

TEST_F(ProcessRunnerTest, FindsProgramsAlongTheGivenPathAndPassesThatPath) {
  auto first = dir.path() / "first";
  auto second = dir.path() / "second";
  // Not executable: skipped like a shell would.
  cvn::test::write_file(first / "tool", "#!/bin/sh\necho wrong\n");
  // first/tool exists but lacks the execute bit, so the search must go on to second/tool, which
  // echoes $PATH to show that spec.path also reaches the child as PATH.
  write_executable(second / "tool", "#!/bin/sh\necho \"right $PATH\"\n");
  ProcessSpec spec;
  spec.program = "tool";
  spec.path = first.string() + ":" + second.string();
  auto outcome = runner.run(spec);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome->out, "right " + *spec.path + "\n");

  spec.program = "no-such-tool";
  auto missing = runner.run(spec);
  ASSERT_FALSE(missing.ok());
  // A name found nowhere on the path is reported as ENOENT, formatted as the system message
  // followed by "(os error 2)".
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // A name with a slash is run as it is, whatever the path says.
  spec.program = (second / "tool").string();
  spec.path = "/nonexistent";
  auto direct = runner.run(spec);
  ASSERT_TRUE(direct.ok()) << direct.error();
  EXPECT_EQ(direct->out, "right /nonexistent\n");
}

TEST_F(ProcessRunnerTest, ProgramThatCannotBeExecutedIsAStartFailure) {
  struct Case {
    std::string name;
    std::string content;
    fs::perms mode;
    std::string error;
  };
  // Both files exist: exec fails with EACCES for the missing execute bit and with ENOEXEC for text
  // that is neither a script with an interpreter line nor a binary. Each must come back as a
  // failed run, not as an exit status.
  const std::vector<Case> cases = {
      {"no-exec-bit", "#!/bin/sh\necho hi\n", static_cast<fs::perms>(0644), "Permission denied (os error 13)"},
      {"not-a-program", "just text\n", static_cast<fs::perms>(0755), "Exec format error (os error 8)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_executable(dir.path() / c.name, c.content, c.mode);
    ProcessSpec spec;
    spec.program = (dir.path() / c.name).string();
    auto outcome = runner.run(spec);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), c.error);
  }
}

TEST_F(ProcessRunnerTest, RunInheritingWaitsForTheExitStatus) {
  auto marker = dir.path() / "marker";
  // With inherited streams nothing is captured, so the script leaves a marker file to show it ran,
  // and the result carries only exit code 4.
  auto outcome = runner.run_inheriting(sh("echo ran > '" + marker.string() + "'; exit 4"));
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_TRUE(outcome->exited);
  EXPECT_EQ(outcome->exit_code, 4);
  EXPECT_EQ(read_file(marker), "ran\n");

  // The time limit also ends what the program started, which would otherwise keep running
  // (and keep the inherited output open).
  auto pid_file = dir.path() / "inheriting-grandchild.pid";
  auto started = std::chrono::steady_clock::now();
  auto limited = runner.run_inheriting(sh("sleep 30 & echo $! > '" + pid_file.string() + "'; wait", 200ms));
  ASSERT_TRUE(limited.ok());
  EXPECT_TRUE(limited->timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(ended(std::stoi(read_file(pid_file))));
}

TEST_F(ProcessRunnerTest, SpawnDetachedLeavesNothingToReap) {
  auto marker = dir.path() / "detached";
  auto spawned = runner.spawn_detached(sh("sleep 0.2; echo ran > '" + marker.string() + "'"));
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  // The program belongs to init, not to us: no child of ours is left, running or dead.
  int status = 0;
  // Checked right after spawning, while the 0.2 s sleep may still run: -1 with ECHILD, rather than
  // 0, rules out any child of ours.
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // Waits up to 250 × 20 ms, five seconds, for the detached script to write its marker.
  for (int i = 0; i < 250 && !fs::exists(marker); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(fs::exists(marker));

  ProcessSpec missing;
  missing.program = (dir.path() / "absent").string();
  auto failed = runner.spawn_detached(missing);
  ASSERT_FALSE(failed.ok());
  // A missing absolute program still reports the exec error to the caller, even though a started
  // program would run detached.
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
}

}  // namespace
