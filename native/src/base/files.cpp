/*
 * Wraps POSIX file calls: opens add close-on-exec, interrupted calls are retried, and descriptors
 * close when they go out of scope. Whole-file reads stop at kMaxReadBytes. replace resolves
 * symbolic links and writes a hidden temporary file beside the target. It flushes that file, may
 * compare the target against an earlier snapshot, and renames the temporary over it, calling the
 * test hook between these steps. Both replace_file variants go through replace. FileLock keeps an
 * flock on its descriptor until it is destroyed.
 */
#include "base/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <utility>

#include "base/text.hpp"

namespace cvn {

FileDescriptor::~FileDescriptor() { close(); }

// fd_ is reset even when close fails, so the destructor never closes the same number again; a
// second call returns 0.
int FileDescriptor::close() {
  if (fd_ < 0) return 0;
  const int closed = ::close(fd_);
  fd_ = -1;
  return closed == 0 ? 0 : errno;
}

// O_CLOEXEC is added to every open, so child processes do not inherit these descriptors; mode only
// matters with O_CREAT.
FileDescriptor open_file(const fs::path& path, int flags, int mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return FileDescriptor(fd);
}

// A short write shortens the view and loops: if 10 of 30 bytes are written, the next call gets the
// remaining 20.
int write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

bool metadata_readable(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

namespace {

constexpr std::string_view kTooLarge = "file is larger than 16 MiB";

// Reads in 64 KiB chunks. A file of exactly kMaxReadBytes passes; one byte more fails before that
// chunk is appended.
Result<std::string> read_open_file(int fd, ErrorWording wording) {
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno, wording));
    }
    if (got == 0) break;
    // Counted while reading, not from the metadata: a file can grow, and /proc files claim 0.
    if (content.size() + static_cast<std::size_t>(got) > kMaxReadBytes) return fail(std::string(kTooLarge));
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

}  // namespace

Result<std::string> read_whole_file(const fs::path& path, ErrorWording wording) {
  FileDescriptor file = open_file(path, O_RDONLY);
  // errno is read right after open_file, before another call can change it.
  if (!file) return fail(os_error_text(errno, wording));
  return read_open_file(file.get(), wording);
}

Result<FileSnapshot> read_snapshot(const fs::path& path, ErrorWording wording) {
  FileSnapshot snapshot;
  struct stat info {};
  // A path whose metadata cannot be read is a snapshot with exists false, empty content and mode
  // 0.
  if (::stat(path.c_str(), &info) != 0) return snapshot;
  FileDescriptor file = open_file(path, O_RDONLY);
  if (!file) return fail(os_error_text(errno, wording));
  // fstat on the open descriptor takes the mode of the file actually read, even if the path was
  // replaced after the first stat.
  if (::fstat(file.get(), &info) != 0) return fail(os_error_text(errno, wording));
  auto content = read_open_file(file.get(), wording);
  if (!content) return content.failure();
  snapshot.exists = true;
  snapshot.content = std::move(content).value();
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
  snapshot.mode = info.st_mode & 07777;
  return snapshot;
}

Result<std::string> read_utf8_file(const fs::path& path, ErrorWording wording) {
  auto content = read_whole_file(path, wording);
  if (!content) return content;
  if (!is_valid_utf8(*content)) return fail("stream did not contain valid UTF-8");
  return content;
}

Result<void> write_whole_file(const fs::path& path, std::string_view content, ErrorWording wording) {
  // There is no fsync; only write and close errors are reported.
  FileDescriptor file = open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!file) return fail(os_error_text(errno, wording));
  if (const int error = write_all(file.get(), content); error != 0) return fail(os_error_text(error, wording));
  if (const int error = file.close(); error != 0) return fail(os_error_text(error, wording));
  return ok();
}

namespace {

// A function-local static, so the hook exists before its first use whatever the order of static
// initialization.
std::function<void(ReplacePoint, const fs::path&)>& replace_hook() {
  static std::function<void(ReplacePoint, const fs::path&)> hook;
  return hook;
}

void at_point(ReplacePoint point, const fs::path& path) {
  if (const auto& hook = replace_hook()) hook(point, path);
}

// ".{name}.cvn-tmp.{pid}.{n}": hidden, beside the target, and naming the process that owns it.
std::string temp_prefix(const fs::path& target) { return "." + target.filename().string() + ".cvn-tmp."; }

// Removes the temporary files in the target's directory that processes no longer running left
// behind, whatever file they were meant for (a backup's name changes with the time).
void remove_stale_temps(const fs::path& target) {
  // Example: ".config.toml.cvn-tmp.4242.3" leaves "4242.3"; from_chars stops at the dot, giving
  // pid 4242. rfind takes the last marker, so a target name that contains the marker still parses.
  // An error while listing the directory ends the scan without a report.
  constexpr std::string_view kMarker = ".cvn-tmp.";
  std::error_code error;
  for (fs::directory_iterator it(target.parent_path().empty() ? fs::path(".") : target.parent_path(), error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const auto marker = name.rfind(kMarker);
    if (!name.starts_with(".") || marker == std::string::npos) continue;
    const std::string_view rest = std::string_view(name).substr(marker + kMarker.size());
    long pid = 0;
    const auto [next, parsed] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (parsed != std::errc() || next == rest.data() || pid <= 0) continue;
    // Signal 0 only tests whether the process exists. This process's own files, live processes and
    // any error other than ESRCH (such as EPERM) keep the file.
    if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlink(it->path().c_str());
  }
}

void flush_directory(const fs::path& dir) {
  FileDescriptor handle = open_file(dir.empty() ? fs::path(".") : dir, O_RDONLY | O_DIRECTORY);
  // Best effort: the rename has happened, so a failure here would misreport the outcome.
  if (handle) (void)::fsync(handle.get());
}

// Only existence and bytes are compared, not the mode; a snapshot that cannot be read counts as
// changed.
bool unchanged(const fs::path& target, const FileSnapshot& seen, ErrorWording wording) {
  auto now = read_snapshot(target, wording);
  return now && now->exists == seen.exists && now->content == seen.content;
}

// Answers false only when seen was given and the target differs from it; otherwise true once the
// rename is done, or a failure.
Result<bool> replace(const fs::path& path, std::string_view content, ReplaceMode mode, const FileSnapshot* seen,
                     ErrorWording wording) {
  auto resolved = resolve_link_destination(path, wording);
  if (!resolved) return resolved.failure();
  const fs::path target = std::move(resolved).value();
  remove_stale_temps(target);

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  // The counter is shared by all threads, so two replacements in one process never pick the same
  // name; O_EXCL refuses a name that already exists.
  static std::atomic<unsigned> sequence{0};
  const fs::path temp = target.parent_path() / (temp_prefix(target) + std::to_string(::getpid()) + "." +
                                                std::to_string(sequence.fetch_add(1)));
  // A new file without a chosen mode gets 0666 less the umask from open itself; every other
  // mode is set before any content goes in.
  const bool umask_decides = !mode && !exists;
  // With 0600 the file is private until fchmod sets the final bits, which happens before any
  // content is written.
  FileDescriptor file = open_file(temp, O_WRONLY | O_CREAT | O_EXCL, umask_decides ? 0666 : 0600);
  if (!file) return fail(os_error_text(errno, wording));
  bool keep_temp = false;
  // Every early return below unlinks the temporary file; keep_temp is set only once the rename has
  // succeeded.
  struct TempRemover {
    const fs::path& temp;
    bool& keep;
    ~TempRemover() {
      if (!keep) ::unlink(temp.c_str());
    }
  } remover{temp, keep_temp};

  const auto failed = [&](int error) { return fail(os_error_text(error, wording)); };
  // Only root can give a file away, and only a non-root owner needs it; a failed fchown is
  // ignored.
  if (exists && ::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0)) {
    (void)::fchown(file.get(), old.st_uid, old.st_gid);  // root keeps a user's file the user's
  }
  if (!umask_decides) {
    // Example: replacing a 0640 file with mode nullopt gives 0640; mode 0600 gives 0600 whatever
    // the old bits were.
    const mode_t bits = mode ? static_cast<mode_t>(*mode) : (old.st_mode & 07777);
    if (::fchmod(file.get(), bits) != 0) return failed(errno);
  }
  if (const int error = write_all(file.get(), content); error != 0) return failed(error);
  at_point(ReplacePoint::temp_written, path);
  // The data reaches the disk before the rename, so after a crash the name points at complete
  // content, never at a partly written file.
  if (::fsync(file.get()) != 0) return failed(errno);
  if (const int error = file.close(); error != 0) return failed(error);
  at_point(ReplacePoint::before_rename, path);
  // On false the remover unlinks the temporary file and the target is left as it was.
  if (seen && !unchanged(target, *seen, wording)) return false;
  if (::rename(temp.c_str(), target.c_str()) != 0) return failed(errno);
  keep_temp = true;  // it is the target now
  at_point(ReplacePoint::after_rename, path);
  flush_directory(target.parent_path());
  return true;
}

}  // namespace

// A relative link is resolved against the directory that holds the link. At most 41 links are
// followed before ELOOP. An lstat failure, as with a dangling destination, returns that path as
// the file to create.
Result<fs::path> resolve_link_destination(const fs::path& path, ErrorWording wording) {
  fs::path at = path;
  // The kernel's own limit for links followed in one lookup.
  for (int followed = 0; followed <= 40; ++followed) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
    std::error_code error;
    const fs::path link = fs::read_symlink(at, error);
    if (error) return fail(os_error_text(error, wording));
    at = link.is_absolute() ? link : at.parent_path() / link;
  }
  return fail(os_error_text(ELOOP, wording));
}

Result<void> replace_file(const fs::path& path, std::string_view content, ReplaceMode mode, ErrorWording wording) {
  // Without a snapshot replace never answers false, so the bool is dropped.
  auto replaced = replace(path, content, mode, nullptr, wording);
  if (!replaced) return replaced.failure();
  return ok();
}

Result<bool> replace_file_if_unchanged(const fs::path& path, std::string_view content, ReplaceMode mode,
                                       const FileSnapshot* seen, ErrorWording wording) {
  return replace(path, content, mode, seen, wording);
}

Result<bool> remove_file_if_unchanged(const fs::path& path, const FileSnapshot* seen, ErrorWording wording) {
  if (seen && !unchanged(path, *seen, wording)) return false;
  // ENOENT counts as removed, so a file that vanished after the check is not a failure.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno, wording));
  flush_directory(path.parent_path());
  return true;
}

void set_replace_hook(std::function<void(ReplacePoint, const fs::path&)> hook) { replace_hook() = std::move(hook); }

FileLock::~FileLock() {
  // A moved-from lock holds -1 and tests false, so only the owning object unlocks.
  if (fd_) (void)::flock(fd_.get(), LOCK_UN);
}

Result<FileLock> lock_file(const fs::path& path, ErrorWording wording) {
  // The lock belongs to the descriptor, which moves into the FileLock, so the lock lasts exactly
  // as long as that object.
  FileDescriptor file = open_file(path, O_RDWR | O_CREAT, 0600);
  if (!file) return fail(os_error_text(errno, wording));
  while (::flock(file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail(os_error_text(errno, wording));
  }
  return FileLock(std::move(file));
}

Result<void> create_dir_all(const fs::path& dir, ErrorWording wording) {
  std::error_code error;
  // An existing directory is not an error; a non-directory in the way is.
  fs::create_directories(dir, error);
  if (error) return fail(os_error_text(error, wording));
  return ok();
}

}  // namespace cvn
