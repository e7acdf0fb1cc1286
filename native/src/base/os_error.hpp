#pragma once
// The one way a system error number becomes text. Two wordings reach users and tests: the
// runtime manager and the process runner add the code, the Codex files do not.
#include <string>
#include <system_error>

namespace cvn {

enum class ErrorWording {
  with_code,  // "Permission denied (os error 13)"
  plain,      // "Permission denied"
};

std::string os_error_text(int errno_value, ErrorWording wording = ErrorWording::with_code);
// A library error code: system and generic codes as above, any other its own message.
std::string os_error_text(const std::error_code& error, ErrorWording wording = ErrorWording::with_code);

}  // namespace cvn
