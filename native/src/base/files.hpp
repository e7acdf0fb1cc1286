#pragma once
// The file I/O of the native side. Failures carry the system's description in the caller's
// wording (os_error.hpp); callers add what they were doing ("read Codex config: …").
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/os_error.hpp"
#include "base/result.hpp"

namespace cvn {

namespace fs = std::filesystem;

// An open file descriptor, closed when it goes out of scope unless close() reported first.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now; the errno of a failed close, else 0. Writes can fail at close, so writers ask.
  int close();

 private:
  int fd_;
};

// Opens, retrying when interrupted; the descriptor is invalid on failure with errno set.
FileDescriptor open_file(const fs::path& path, int flags, int mode = 0);

// Writes all of the content; the errno of the failed write, else 0.
int write_all(int fd, std::string_view content);

// Existence is the readability of a path's metadata (following symbolic links).
bool metadata_readable(const fs::path& path);

// Files read whole are bounded: a larger one fails with "file is larger than 16 MiB" instead of
// filling memory.
inline constexpr std::size_t kMaxReadBytes = 16u * 1024 * 1024;

// The whole file as bytes.
Result<std::string> read_whole_file(const fs::path& path, ErrorWording wording = ErrorWording::with_code);
// The whole file as UTF-8 text; invalid text fails with "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const fs::path& path, ErrorWording wording = ErrorWording::with_code);
// Creates or truncates the file (mode 0666 less the umask) and writes the content whole. Only for
// scratch files; a file the user keeps is written with replace_file.
Result<void> write_whole_file(const fs::path& path, std::string_view content,
                              ErrorWording wording = ErrorWording::with_code);

// What a reader saw of a file, to find out later whether someone replaced it in between.
struct FileSnapshot {
  bool exists = false;  // its metadata could be read (following symbolic links)
  std::string content;  // empty when it does not exist
  unsigned mode = 0;    // permission bits, 0 when it does not exist
};
// Reads the file whole when its metadata can be read; a missing file is a snapshot, not an error.
Result<FileSnapshot> read_snapshot(const fs::path& path, ErrorWording wording = ErrorWording::with_code);

// The permission bits a replacement gets: exactly these, or (nullopt) those of the file it
// replaces, 0666 less the umask for a new file.
using ReplaceMode = std::optional<unsigned>;

// Replaces the file without a moment in which it is partly written: a temporary file in the same
// directory, created with the final mode (and the old file's owner when running as root), takes
// the content, is flushed to disk and renamed over the target; then the directory is flushed. A
// symbolic link is followed to its final destination, which is replaced, so the link stays. On
// failure the old file is untouched and the temporary file is removed; leftovers of a process
// that was killed are removed by the next replacement in the same directory.
Result<void> replace_file(const fs::path& path, std::string_view content, ReplaceMode mode,
                          ErrorWording wording = ErrorWording::with_code);
// As replace_file, but only while the file still is what `seen` recorded (existence and bytes),
// checked right before the rename. False, with nothing changed, when it is not. A null `seen`
// replaces without the check (and answers true).
Result<bool> replace_file_if_unchanged(const fs::path& path, std::string_view content, ReplaceMode mode,
                                       const FileSnapshot* seen, ErrorWording wording = ErrorWording::with_code);

// Removes the file (a symbolic link itself, not its destination) only while it still is what
// `seen` recorded; false, with nothing changed, when it is not. A missing file counts as removed.
// The directory is flushed afterwards. A null `seen` removes without the check.
Result<bool> remove_file_if_unchanged(const fs::path& path, const FileSnapshot* seen,
                                      ErrorWording wording = ErrorWording::with_code);

// The place a replacement writes to: the final destination of a chain of symbolic links (a
// dangling link names the file to create), else the path itself.
Result<fs::path> resolve_link_destination(const fs::path& path, ErrorWording wording = ErrorWording::with_code);

// The points of replace_file at which a test can stop the process.
enum class ReplacePoint {
  temp_written,   // the temporary file holds the content, not yet flushed or renamed
  before_rename,  // flushed and closed; the target is still the old file
  after_rename,   // the target is the new file; the directory is not flushed yet
};
// Test seam: called at each point with the path that is being replaced (as the caller named
// it). Empty by default; not thread-safe, set it before the operation runs.
void set_replace_hook(std::function<void(ReplacePoint, const fs::path&)> hook);

// An exclusive advisory lock (flock) on a lock file, held until the object goes away. Other
// processes that lock the same file wait; so does another thread of this process.
class FileLock {
 public:
  explicit FileLock(FileDescriptor fd) : fd_(std::move(fd)) {}
  FileLock(FileLock&&) = default;
  FileLock& operator=(FileLock&&) = delete;
  // Unlocks explicitly: a child forked meanwhile shares the descriptor and would keep it locked.
  ~FileLock();

 private:
  FileDescriptor fd_;
};
// Creates the lock file when missing (mode 0600) and waits for the lock.
Result<FileLock> lock_file(const fs::path& path, ErrorWording wording = ErrorWording::with_code);
// Creates the directory with all missing parents (mode 0777 less the umask).
Result<void> create_dir_all(const fs::path& dir, ErrorWording wording = ErrorWording::with_code);

}  // namespace cvn
