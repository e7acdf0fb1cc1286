#include "platform/posix/posix_process_runner.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "base/os_error.hpp"
#include "base/program_lookup.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace cvn {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string os_error(int code) { return os_error_text(code, ErrorWording::with_code); }

// argv / envp kept alive as vectors of strings with a null-terminated pointer array.
class CStringArray {
 public:
  explicit CStringArray(std::vector<std::string> items) : items_(std::move(items)) {
    for (auto& item : items_) pointers_.push_back(item.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> items_;
  std::vector<char*> pointers_;
};

CStringArray make_argv(const ProcessSpec& spec) {
  std::vector<std::string> argv{spec.program};
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  return CStringArray(std::move(argv));
}

bool names_variable(const char* entry, const std::string& name) {
  return strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

// The client's environment, with PATH and the run's own variables replaced.
CStringArray make_envp(const ProcessSpec& spec) {
  std::vector<std::pair<std::string, std::string>> own = spec.environment;
  if (spec.path) own.emplace_back("PATH", *spec.path);
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    bool replaced = false;
    for (const auto& [name, value] : own) replaced = replaced || names_variable(*entry, name);
    if (!replaced) env.emplace_back(*entry);
  }
  for (const auto& [name, value] : own) env.push_back(name + "=" + value);
  return CStringArray(std::move(env));
}

Result<std::string> resolve(const ProcessSpec& spec) {
  auto found = find_program(spec.program, spec.path ? *spec.path : client_search_path());
  if (!found) return fail(os_error(ENOENT));
  return *found;
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() { close_both(); }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  void close_both() {
    close_read();
    close_write();
  }
};

Result<void> open_pipe(Pipe& p) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(os_error(errno));
  p.read = fds[0];
  p.write = fds[1];
  return ok();
}

void record_status(int status, ProcessOutcome& outcome) {
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.exited = false;
    outcome.signal = WTERMSIG(status);
  }
}

pid_t wait_for(pid_t pid, int& status, int options) {
  pid_t result;
  do {
    result = waitpid(pid, &status, options);
  } while (result < 0 && errno == EINTR);
  return result;
}

// Waits for the child; with a deadline, kills its process group once the deadline passes.
void wait_child(pid_t pid, std::optional<SteadyClock::time_point> deadline, bool own_group,
                ProcessOutcome& outcome) {
  int status = 0;
  if (!deadline) {
    if (wait_for(pid, status, 0) == pid) record_status(status, outcome);
    return;
  }
  while (true) {
    pid_t done = wait_for(pid, status, WNOHANG);
    if (done == pid) {
      record_status(status, outcome);
      return;
    }
    if (done < 0) return;
    if (SteadyClock::now() >= *deadline) {
      ::kill(own_group ? -pid : pid, SIGKILL);
      if (wait_for(pid, status, 0) == pid) record_status(status, outcome);
      outcome.timed_out = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Reads whatever is available now, keeping at most `limit` bytes; false at end of file or on a
// read error.
bool drain(int fd, std::string& into, std::size_t limit) {
  char buffer[16384];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t room = limit > into.size() ? limit - into.size() : 0;
      into.append(buffer, std::min(room, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

std::optional<SteadyClock::time_point> deadline_of(const ProcessSpec& spec) {
  if (!spec.timeout) return std::nullopt;
  return SteadyClock::now() + *spec.timeout;
}

}  // namespace

Result<ProcessOutcome> PosixProcessRunner::run(const ProcessSpec& spec) {
  auto program = resolve(spec);
  if (!program) return program.failure();
  auto argv = make_argv(spec);
  auto envp = make_envp(spec);

  Pipe out, err;
  if (auto r = open_pipe(out); !r) return r.failure();
  if (auto r = open_pipe(err); !r) return r.failure();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session and so its own process group: a time-out also ends whatever the program
  // started, and an interactive shell finds no terminal to take over.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program->c_str(), &actions, &attributes, argv.get(), envp.get());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return fail(os_error(spawned));
  out.close_write();
  err.close_write();
  fcntl(out.read, F_SETFL, O_NONBLOCK);
  fcntl(err.read, F_SETFL, O_NONBLOCK);

  ProcessOutcome outcome;
  auto deadline = deadline_of(spec);
  bool out_open = true, err_open = true;
  bool child_done = false;
  // Both streams are read as they fill, so a child writing much to either never blocks.
  while (out_open || err_open) {
    int wait_ms = 50;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
      if (left <= 0) break;
      wait_ms = static_cast<int>(std::min<long long>(left, 50));
    }
    pollfd fds[2] = {{out_open ? out.read : -1, POLLIN, 0}, {err_open ? err.read : -1, POLLIN, 0}};
    int ready = ::poll(fds, 2, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) out_open = drain(out.read, outcome.out, spec.output_limit);
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) err_open = drain(err.read, outcome.err, spec.output_limit);
    // A program may exit while something it started keeps the pipes open: take what the
    // program itself wrote (already in the pipes) and stop there.
    int status = 0;
    if ((out_open || err_open) && wait_for(pid, status, WNOHANG) == pid) {
      record_status(status, outcome);
      child_done = true;
      if (out_open) drain(out.read, outcome.out, spec.output_limit);
      if (err_open) drain(err.read, outcome.err, spec.output_limit);
      break;
    }
  }
  if (!child_done) wait_child(pid, deadline, true, outcome);
  return outcome;
}

Result<ProcessOutcome> PosixProcessRunner::run_inheriting(const ProcessSpec& spec) {
  auto program = resolve(spec);
  if (!program) return program.failure();
  auto argv = make_argv(spec);
  auto envp = make_envp(spec);
  // Without a time limit the program stays in the client's process group, so that it can use
  // the client's terminal; with one it gets its own group, so that a time-out ends everything
  // it started.
  bool own_group = spec.timeout.has_value();
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program->c_str(), nullptr, &attributes, argv.get(), envp.get());
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return fail(os_error(spawned));
  ProcessOutcome outcome;
  wait_child(pid, deadline_of(spec), own_group, outcome);
  return outcome;
}

Result<void> PosixProcessRunner::spawn_detached(const ProcessSpec& spec) {
  auto program = resolve(spec);
  if (!program) return program.failure();
  auto argv = make_argv(spec);
  auto envp = make_envp(spec);
  // The grandchild reports a failed exec through this pipe; a successful exec closes it.
  Pipe report;
  if (auto r = open_pipe(report); !r) return r.failure();

  // Double fork: the program is adopted by init, so the client never has to reap it and
  // never reaps anything it does not own.
  pid_t middle = fork();
  if (middle < 0) return fail(os_error(errno));
  if (middle == 0) {
    setsid();
    pid_t grandchild = fork();
    if (grandchild < 0) {
      int code = errno;
      (void)!::write(report.write, &code, sizeof code);
      _exit(127);
    }
    if (grandchild > 0) _exit(0);
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, STDIN_FILENO);
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
      if (null_fd > STDERR_FILENO) ::close(null_fd);
    }
    execve(program->c_str(), argv.get(), envp.get());
    int code = errno;
    (void)!::write(report.write, &code, sizeof code);
    _exit(127);
  }
  report.close_write();
  int status = 0;
  wait_for(middle, status, 0);
  int code = 0;
  ssize_t n;
  do {
    n = ::read(report.read, &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof code)) return fail(os_error(code));
  return ok();
}

}  // namespace cvn
