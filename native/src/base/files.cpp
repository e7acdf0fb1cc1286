#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/text.hpp"

namespace cvn {

FileDescriptor::~FileDescriptor() { close(); }

int FileDescriptor::close() {
  if (fd_ < 0) return 0;
  const int closed = ::close(fd_);
  fd_ = -1;
  return closed == 0 ? 0 : errno;
}

FileDescriptor open_file(const fs::path& path, int flags, int mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return FileDescriptor(fd);
}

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

Result<std::string> read_whole_file(const fs::path& path, ErrorWording wording) {
  FileDescriptor file = open_file(path, O_RDONLY);
  if (!file) return fail(os_error_text(errno, wording));
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno, wording));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

Result<std::string> read_utf8_file(const fs::path& path, ErrorWording wording) {
  auto content = read_whole_file(path, wording);
  if (!content) return content;
  if (!is_valid_utf8(*content)) return fail("stream did not contain valid UTF-8");
  return content;
}

Result<void> write_whole_file(const fs::path& path, std::string_view content, ErrorWording wording) {
  FileDescriptor file = open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!file) return fail(os_error_text(errno, wording));
  if (const int error = write_all(file.get(), content); error != 0) return fail(os_error_text(error, wording));
  if (const int error = file.close(); error != 0) return fail(os_error_text(error, wording));
  return ok();
}

Result<void> create_dir_all(const fs::path& dir, ErrorWording wording) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return fail(os_error_text(error, wording));
  return ok();
}

}  // namespace cvn
