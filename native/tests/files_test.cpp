// The one file I/O and program lookup of the native side: both error wordings, and the rules
// execvp follows when it looks a program up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.hpp"
#include "base/program_lookup.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using cvn::ErrorWording;

TEST(Files, FailuresInBothWordings) {
  cvn::test::TempDir dir;
  const fs::path missing = dir.path() / "missing" / "file";
  const fs::path plain_file = dir.path() / "plain";
  cvn::test::write_file(plain_file, "x");
  struct Case {
    ErrorWording wording;
    std::string not_found;
    std::string not_a_directory;
  };
  const Case cases[] = {
      {ErrorWording::with_code, "No such file or directory (os error 2)", "Not a directory (os error 20)"},
      {ErrorWording::plain, "No such file or directory", "Not a directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cvn::read_whole_file(missing, c.wording).error(), c.not_found);
    EXPECT_EQ(cvn::read_utf8_file(missing, c.wording).error(), c.not_found);
    EXPECT_EQ(cvn::write_whole_file(missing, "x", c.wording).error(), c.not_found);
    EXPECT_EQ(cvn::create_dir_all(plain_file / "sub", c.wording).error(), c.not_a_directory);
  }
}

TEST(Files, WritesReadsAndChecksText) {
  cvn::test::TempDir dir;
  const fs::path file = dir.path() / "a" / "b.txt";
  ASSERT_TRUE(cvn::create_dir_all(file.parent_path()).ok());
  EXPECT_FALSE(cvn::metadata_readable(file));
  ASSERT_TRUE(cvn::write_whole_file(file, "longer text").ok());
  ASSERT_TRUE(cvn::write_whole_file(file, "short").ok());  // truncated, not overlaid
  EXPECT_TRUE(cvn::metadata_readable(file));
  EXPECT_EQ(*cvn::read_whole_file(file), "short");
  EXPECT_EQ(*cvn::read_utf8_file(file), "short");

  ASSERT_TRUE(cvn::write_whole_file(file, std::string("\xFF\xFE", 2)).ok());
  EXPECT_EQ(*cvn::read_whole_file(file), std::string("\xFF\xFE", 2));
  EXPECT_EQ(cvn::read_utf8_file(file).error(), "stream did not contain valid UTF-8");
}

TEST(ProgramLookup, FollowsTheSearchPath) {
  cvn::test::TempDir first, second;
  const auto make = [](const fs::path& path, mode_t mode) {
    cvn::test::write_file(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
  };
  make(first.path() / "tool", 0644);  // not executable: skipped
  make(second.path() / "tool", 0755);
  fs::create_directory(first.path() / "dir");  // a directory is never the program
  fs::create_directory(second.path() / "dir");
  const std::string path = first.path().string() + ":" + second.path().string();

  EXPECT_EQ(cvn::find_program("tool", path), (second.path() / "tool").string());
  EXPECT_EQ(cvn::find_program("dir", path), std::nullopt);
  EXPECT_EQ(cvn::find_program("absent", path), std::nullopt);
  EXPECT_EQ(cvn::find_program("", path), std::nullopt);
  EXPECT_EQ(cvn::find_program("./anything/x", path), "./anything/x");  // a name with '/' as it is

  // An empty element is the working directory.
  const fs::path old = fs::current_path();
  fs::current_path(second.path());
  EXPECT_EQ(cvn::find_program("tool", ":" + first.path().string()), "./tool");
  fs::current_path(old);
}

}  // namespace
