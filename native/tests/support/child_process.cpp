/*
 * Runs parts of a test in forked children and collects what they report. start_child forks, the
 * child runs the body and leaves through _exit, wait_child reaps it, and run_child chains the two.
 * peak_growth_kib_in_child adds a pipe over which the child sends one long back to the parent.
 * FileSizeLimit and ReplaceHookReset undo their changes to process state in their destructors.
 */
#include "support/child_process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>

#include "base/files.hpp"

namespace cvn::test {

pid_t start_child(const std::function<int()>& body) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = ::fork();
  // The parent gets the child's pid here, and a failed fork also hands its -1 to the caller; only
  // the child, with pid 0, goes on.
  if (pid != 0) return pid;
  // Stays the exit code when body throws a std::exception, after its message is printed.
  int code = 125;
  try {
    code = body();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "child: %s\n", error.what());
  }
  // _exit skips stdio flushing, so whatever the body printed is flushed here or lost.
  std::fflush(nullptr);
  ::_exit(code);
}

int wait_child(pid_t pid) {
  int status = 0;
  // Retries only after an interruption by a signal; on any other waitpid error the returned status
  // is its initial 0.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int run_child(const std::function<int()>& body) { return wait_child(start_child(body)); }

std::string describe_wait_status(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

long peak_growth_kib_in_child(const std::function<bool()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return -1;
  const pid_t child = start_child([&] {
    ::close(channel[0]);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const bool expected = body();
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is in KiB on Linux: a peak of 10240 before and 14336 after sends 4096.
    const long growth = expected ? after.ru_maxrss - before.ru_maxrss : -2;
    return ::write(channel[1], &growth, sizeof growth) == sizeof growth ? 0 : 1;
  });
  ::close(channel[1]);
  long growth = -1;
  const ssize_t got = ::read(channel[0], &growth, sizeof growth);
  ::close(channel[0]);
  const int status = wait_child(child);
  if (got != sizeof growth || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return growth;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
  ::getrlimit(RLIMIT_FSIZE, &old_limit_);
  struct rlimit lowered = old_limit_;
  lowered.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &lowered);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &old_limit_);
  std::signal(SIGXFSZ, old_handler_);
}

std::vector<std::string> replacement_leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // Errors land in error instead of throwing, so a missing directory gives an empty list and the
  // loop stops at the first failing step.
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find(".cvn-tmp.") != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

ReplaceHookReset::~ReplaceHookReset() { cvn::set_replace_hook(nullptr); }

}  // namespace cvn::test
