#pragma once
// The file I/O of the native side. Failures carry the system's description in the caller's
// wording (os_error.hpp); callers add what they were doing ("read Codex config: …").
#include <filesystem>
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

// The whole file as bytes.
Result<std::string> read_whole_file(const fs::path& path, ErrorWording wording = ErrorWording::with_code);
// The whole file as UTF-8 text; invalid text fails with "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const fs::path& path, ErrorWording wording = ErrorWording::with_code);
// Creates or truncates the file (mode 0666 less the umask) and writes the content whole.
Result<void> write_whole_file(const fs::path& path, std::string_view content,
                              ErrorWording wording = ErrorWording::with_code);
// Creates the directory with all missing parents (mode 0777 less the umask).
Result<void> create_dir_all(const fs::path& dir, ErrorWording wording = ErrorWording::with_code);

}  // namespace cvn
