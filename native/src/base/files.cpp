#include "base/files.hpp"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace cvn::runtime_io {

std::string os_error_text(int errno_value) {
  return std::string(strerror(errno_value)) + " (os error " + std::to_string(errno_value) + ")";
}

std::string os_error_text(const std::error_code& error) {
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    return os_error_text(error.value());
  }
  return error.message();
}

bool metadata_readable(const fs::path& path) {
  std::error_code error;
  auto status = fs::status(path, error);
  return !error && fs::exists(status);
}

Result<std::string> read_whole_file(const fs::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(os_error_text(errno));
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int code = errno;
      ::close(fd);
      return fail(os_error_text(code));
    }
  }
  ::close(fd);
  return text;
}

Result<void> write_whole_file(const fs::path& path, const std::string& text) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(os_error_text(errno));
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return fail(os_error_text(code));
    }
    written += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return ok();
}

}  // namespace cvn::runtime_io
