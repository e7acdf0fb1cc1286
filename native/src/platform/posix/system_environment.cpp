/*
 * Reads variables from the process environment and finds the user's login shell. A non-empty SHELL
 * is preferred; otherwise the shell comes from the account database entry for the real user id,
 * and nullopt is returned when that entry is missing or its shell is empty.
 */
#include "platform/posix/system_environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace cvn {

std::optional<std::string> SystemEnvironment::variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> SystemEnvironment::login_shell() {
  if (const char* shell = std::getenv("SHELL"); shell != nullptr && *shell != '\0') return std::string(shell);
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no suggestion, and a 16384-byte buffer is used then.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_shell != nullptr && *found->pw_shell != '\0') {
    return std::string(found->pw_shell);
  }
  return std::nullopt;
}

}  // namespace cvn
