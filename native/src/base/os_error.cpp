/*
 * Formats errno values and library error codes as user-facing text; only the with_code wording
 * appends the number.
 */
#include "base/os_error.hpp"

#include <cstring>

namespace cvn {

std::string os_error_text(int errno_value, ErrorWording wording) {
  std::string text = std::strerror(errno_value);
  if (wording == ErrorWording::with_code) text += " (os error " + std::to_string(errno_value) + ")";
  return text;
}

std::string os_error_text(const std::error_code& error, ErrorWording wording) {
  // Codes from any other category use their own message and never get the number appended.
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    return os_error_text(error.value(), wording);
  }
  return error.message();
}

}  // namespace cvn
