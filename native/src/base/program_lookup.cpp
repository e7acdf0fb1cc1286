/*
 * Resolves a program name to a runnable path by scanning a colon-separated search path, and
 * supplies the search path the client uses.
 */
#include "base/program_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/constants.hpp"

namespace cvn {

std::optional<std::string> find_program(const std::string& program, const std::string& search_path) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) return program;
  size_t start = 0;
  // The `<=` lets a trailing ':' or an empty search path yield one last empty element. For
  // example, "/bin:" tries "/bin/x" and then "x" in the working directory.
  while (start <= search_path.size()) {
    size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    std::string dir = search_path.substr(start, end - start);
    std::string candidate = dir.empty() ? program : dir + "/" + program;
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      // A match in the working directory comes back as "./name", which contains a '/', so passing
      // it to find_program again returns it unchanged.
      return dir.empty() ? "./" + program : candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string client_search_path() {
  const char* value = std::getenv("PATH");
  return value ? value : std::string(kDefaultSearchPath);
}

}  // namespace cvn
