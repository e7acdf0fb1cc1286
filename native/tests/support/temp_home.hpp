#pragma once
// A temporary directory that stands in for the user's home during one test.
#include <filesystem>
#include <string>

namespace cvn::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);
// The permission bits (07777) of the file a path names; 0xFFFF when it cannot be read.
unsigned mode_of(const std::filesystem::path& path);

}  // namespace cvn::test
