/*
 * Implements the temporary test directory and small file helpers. TempDir makes a fresh directory
 * under the system temp location when built and removes it, with everything inside, when
 * destroyed. read_file and write_file move whole files as raw bytes and throw on failure. mode_of
 * reports permission bits without throwing.
 */
#include "support/temp_home.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cvn::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "cvn-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so after this call the pattern holds the name it
  // created.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Every error is swallowed, so the destructor never throws, even when the directory is already
  // gone.
  std::error_code ignored;
  // Tests may leave read-only directories behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Owner read, write and search are added to each entry so a read-only directory cannot stop
    // remove_all.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << content;
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  // 0xFFFF lies outside the 07777 mask, so a failed stat can never look like a real mode.
  if (::stat(path.c_str(), &info) != 0) return 0xFFFF;
  return info.st_mode & 07777;
}

}  // namespace cvn::test
