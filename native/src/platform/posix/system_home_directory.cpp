/*
 * Resolves the home directory from a non-empty HOME, else from the account database entry of the
 * real user id, and fails when neither gives a non-empty path.
 */
#include "platform/posix/system_home_directory.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace cvn {

Result<fs::path> SystemHomeDirectory::home() {
  if (const char* from_env = std::getenv("HOME"); from_env != nullptr && *from_env != '\0') {
    return fs::path(from_env);
  }
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // A non-positive sysconf answer falls back to a 16384-byte buffer.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return fs::path(found->pw_dir);
  }
  return fail("cannot locate home directory");
}

}  // namespace cvn
