#pragma once
// Running a piece of a test in a forked child, for what only a separate process can show: a kill
// in the middle of a write, a lock another process holds, a mount namespace of its own.
#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cvn::test {

// Forks; the child runs `body` and exits with its return value (it never returns into the test).
pid_t start_child(const std::function<int()>& body);
// Waits for the child; the raw wait status.
int wait_child(pid_t pid);
// start_child and wait_child in one.
int run_child(const std::function<int()>& body);

// "exited with 3", "killed by signal 9": for messages of failed expectations.
std::string describe_wait_status(int status);

// Peak resident memory in KiB that `body` adds, measured in a forked child so that a crash (a
// stack overflow) fails the test instead of ending the test program. -1 when the child died, -2
// when `body` answered false (the operation did not end as the test expects).
long peak_growth_kib_in_child(const std::function<bool()>& body);

// Limits the size of files this process writes until the object goes away; a write beyond the
// limit fails with "File too large" instead of raising SIGXFSZ. For making writes fail.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_limit_ {};
  void (*old_handler_)(int);
};

// The names in `dir` of temporary files left by a file replacement, sorted.
std::vector<std::string> replacement_leftovers(const std::filesystem::path& dir);

// Clears the file replacement's test hook however the test ends, so a hook that kills or throws
// cannot leak into the next test.
struct ReplaceHookReset {
  ~ReplaceHookReset();
};

}  // namespace cvn::test
