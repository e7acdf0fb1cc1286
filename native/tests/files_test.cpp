// The one file I/O and program lookup of the native side: both error wordings, and the rules
// execvp follows when it looks a program up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "base/files.hpp"
#include "base/program_lookup.hpp"
#include "support/child_process.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using cvn::ErrorWording;

// Each failing call is checked in both wordings: with_code appends the errno as " (os error N)",
// plain gives only the system message.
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
    // Creating a folder under a regular file fails with ENOTDIR rather than being reported as
    // missing.
    EXPECT_EQ(cvn::create_dir_all(plain_file / "sub", c.wording).error(), c.not_a_directory);
  }
}

TEST(Files, WritesReadsAndChecksText) {
  cvn::test::TempDir dir;
  const fs::path file = dir.path() / "a" / "b.txt";
  ASSERT_TRUE(cvn::create_dir_all(file.parent_path()).ok());
  // A path that does not exist yet has no readable metadata.
  EXPECT_FALSE(cvn::metadata_readable(file));
  ASSERT_TRUE(cvn::write_whole_file(file, "longer text").ok());
  ASSERT_TRUE(cvn::write_whole_file(file, "short").ok());  // truncated, not overlaid
  EXPECT_TRUE(cvn::metadata_readable(file));
  EXPECT_EQ(*cvn::read_whole_file(file), "short");
  EXPECT_EQ(*cvn::read_utf8_file(file), "short");

  // Bytes 0xFF 0xFE are not valid UTF-8, so the raw read returns them while the text read refuses
  // with this message.
  ASSERT_TRUE(cvn::write_whole_file(file, std::string("\xFF\xFE", 2)).ok());
  EXPECT_EQ(*cvn::read_whole_file(file), std::string("\xFF\xFE", 2));
  EXPECT_EQ(cvn::read_utf8_file(file).error(), "stream did not contain valid UTF-8");
}

using cvn::test::mode_of;

// Gives 0 when stat fails, since the struct starts zeroed.
ino_t inode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_ino;
}

TEST(ReplaceFile, ModesContentAndANewInode) {
  struct Case {
    std::string name;
    std::optional<unsigned> existing_mode;  // nullopt: no file yet
    cvn::ReplaceMode mode;
    mode_t umask;
    unsigned expected;
  };
  // With a mode given the result has exactly that mode whatever the umask, even 0277, and it
  // overrides an existing file's mode; with no mode an existing file keeps its own, even 0666, and
  // a new one gets 0666 masked by the umask, e.g. 0666 & ~027 = 0640.
  const std::vector<Case> cases = {
      {"new key file under a permissive umask", std::nullopt, 0600, 0, 0600},
      {"new key file under a strict umask", std::nullopt, 0600, 0277, 0600},
      {"shim", std::nullopt, 0755, 077, 0755},
      {"a key file that was readable by all", 0644, 0600, 022, 0600},
      {"config keeps its mode", 0640, std::nullopt, 022, 0640},
      {"config keeps even a wide mode", 0666, std::nullopt, 077, 0666},
      {"new config: 0666 less the umask", std::nullopt, std::nullopt, 027, 0640},
  };
  cvn::test::TempDir dir;
  const fs::path file = dir.path() / "f";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no file, so no case sees another's result.
    fs::remove(file);
    ino_t before = 0;
    if (c.existing_mode) {
      cvn::test::write_file(file, "old content, longer than the new");
      ::chmod(file.c_str(), *c.existing_mode);
      before = inode_of(file);
    }
    // The umask is changed only around the call and restored right after, so it cannot reach later
    // cases or tests.
    const mode_t old_mask = ::umask(c.umask);
    const auto replaced = cvn::replace_file(file, "new", c.mode);
    ::umask(old_mask);
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_EQ(cvn::test::read_file(file), "new");
    EXPECT_EQ(mode_of(file), c.expected);
    if (c.existing_mode) EXPECT_NE(inode_of(file), before);  // renamed into place, not rewritten
    EXPECT_EQ(cvn::test::replacement_leftovers(dir.path()), std::vector<std::string>{});
  }
}

// A link stays a link: the file at its final destination is replaced, with that file's mode.
TEST(ReplaceFile, SymbolicLinksAreFollowedToTheirDestination) {
  cvn::test::TempDir dir;
  const fs::path real = dir.path() / "dotfiles" / "config.toml";
  cvn::test::write_file(real, "old");
  ::chmod(real.c_str(), 0640);
  fs::create_directory(dir.path() / "home");
  fs::create_directory_symlink("../dotfiles", dir.path() / "home" / "linked-dir");
  fs::create_symlink("linked-dir/config.toml", dir.path() / "home" / "middle");
  fs::create_symlink(dir.path() / "home" / "middle", dir.path() / "home" / "config.toml");
  const fs::path link = dir.path() / "home" / "config.toml";

  // The file links are followed, but the directory link linked-dir stays in the returned path,
  // which is assembled from the link texts.
  EXPECT_EQ(*cvn::resolve_link_destination(link), dir.path() / "home" / "linked-dir/config.toml");
  // With no mode given the destination keeps its 0640, and both links of the chain remain links.
  ASSERT_TRUE(cvn::replace_file(link, "new", std::nullopt).ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "home" / "middle"));
  EXPECT_EQ(cvn::test::read_file(real), "new");
  EXPECT_EQ(mode_of(real), 0640u);
  EXPECT_EQ(cvn::test::replacement_leftovers(dir.path() / "dotfiles"), std::vector<std::string>{});

  // A dangling link names the file to create.
  fs::create_symlink("absent.toml", dir.path() / "dangling");
  // The relative target is taken from the link's own directory, so absent.toml is created beside
  // the link.
  ASSERT_TRUE(cvn::replace_file(dir.path() / "dangling", "made", 0600).ok());
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));
  EXPECT_EQ(cvn::test::read_file(dir.path() / "absent.toml"), "made");

  fs::create_symlink("loop-b", dir.path() / "loop-a");
  fs::create_symlink("loop-a", dir.path() / "loop-b");
  // Two links naming each other fail with ELOOP instead of being followed forever.
  EXPECT_EQ(cvn::replace_file(dir.path() / "loop-a", "x", 0600).error(), "Too many levels of symbolic links (os error 40)");
}

// Whatever fails, the old file is as it was and no temporary file stays.
TEST(ReplaceFile, FailuresLeaveTheOldFile) {
  cvn::test::TempDir dir;
  const fs::path file = dir.path() / "f";
  cvn::test::write_file(file, "old");
  ::chmod(file.c_str(), 0644);

  // A file size limit of zero makes every write fail.
  const auto too_large = [&] {
    // The limit holds only inside this lambda, so the later calls write normally.
    cvn::test::FileSizeLimit limit(0);
    return cvn::replace_file(file, "new", 0600, cvn::ErrorWording::plain);
  }();
  EXPECT_EQ(too_large.error(), "File too large");

  fs::create_directory(dir.path() / "a-directory");
  EXPECT_EQ(cvn::replace_file(dir.path() / "a-directory", "new", 0600, cvn::ErrorWording::plain).error(),
            "Is a directory");
  EXPECT_EQ(cvn::replace_file(dir.path() / "missing" / "f", "new", 0600, cvn::ErrorWording::plain).error(),
            "No such file or directory");

  // None of the three failures changed the original's content or mode.
  EXPECT_EQ(cvn::test::read_file(file), "old");
  EXPECT_EQ(mode_of(file), 0644u);
  EXPECT_EQ(cvn::test::replacement_leftovers(dir.path()), std::vector<std::string>{});
}

// The guarded replacement gives up, changing nothing, when the file changed after it was read.
TEST(ReplaceFile, IfUnchangedSinceItWasRead) {
  cvn::test::ReplaceHookReset reset;
  cvn::test::TempDir dir;
  const fs::path file = dir.path() / "f";
  cvn::test::write_file(file, "seen");
  // A snapshot records whether the file existed and what it held; an absent file still gives a
  // successful snapshot, with exists false.
  const auto seen = cvn::read_snapshot(file);
  ASSERT_TRUE(seen.ok());
  EXPECT_TRUE(seen->exists);
  EXPECT_EQ(seen->content, "seen");
  const auto absent = cvn::read_snapshot(dir.path() / "absent");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->exists);

  EXPECT_EQ(cvn::replace_file_if_unchanged(file, "ours", 0600, &*seen).value(), true);
  EXPECT_EQ(cvn::test::read_file(file), "ours");

  // Someone else writes while our temporary file is being written.
  const auto stale = cvn::read_snapshot(file);
  // The hook runs at temp_written, after the temporary file is written and before it would be
  // renamed, so the other write lands in between.
  cvn::set_replace_hook([&](cvn::ReplacePoint point, const fs::path&) {
    if (point == cvn::ReplacePoint::temp_written) cvn::test::write_file(file, "theirs");
  });
  // The guard finds the content no longer matching the snapshot and returns false rather than an
  // error, keeping the other writer's file and removing its own temporary.
  EXPECT_EQ(cvn::replace_file_if_unchanged(file, "ours again", 0600, &*stale).value(), false);
  EXPECT_EQ(cvn::test::read_file(file), "theirs");
  EXPECT_EQ(cvn::test::replacement_leftovers(dir.path()), std::vector<std::string>{});
  // A file that appeared since it was seen missing counts as changed too.
  cvn::set_replace_hook(nullptr);
  EXPECT_EQ(cvn::replace_file_if_unchanged(file, "x", 0600, &*absent).value(), false);
  // A null snapshot disables the guard, so the file is replaced whatever it holds.
  EXPECT_EQ(cvn::replace_file_if_unchanged(file, "unguarded", 0600, nullptr).value(), true);
  EXPECT_EQ(cvn::test::read_file(file), "unguarded");

  // Removal follows the same rule; a symbolic link goes, its destination stays.
  EXPECT_EQ(cvn::remove_file_if_unchanged(file, &*seen).value(), false);
  EXPECT_EQ(cvn::test::read_file(file), "unguarded");
  const auto current = cvn::read_snapshot(file);
  EXPECT_EQ(cvn::remove_file_if_unchanged(file, &*current).value(), true);
  EXPECT_FALSE(fs::exists(file));
  // Removing a file that is already gone counts as success.
  EXPECT_EQ(cvn::remove_file_if_unchanged(file, nullptr).value(), true) << "already gone";
  cvn::test::write_file(dir.path() / "target", "kept");
  fs::create_symlink("target", file);
  // Removal unlinks the link itself, leaving its target untouched.
  EXPECT_EQ(cvn::remove_file_if_unchanged(file, nullptr).value(), true);
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(cvn::test::read_file(dir.path() / "target"), "kept");
}

// A process killed in the middle leaves its temporary file; the next replacement in the same
// directory removes it (a backup's name differs from run to run), but never one of a process
// that is still running.
TEST(ReplaceFile, LeftoversOfDeadProcessesAreRemoved) {
  cvn::test::TempDir dir;
  const fs::path file = dir.path() / "auth.json";
  cvn::test::write_file(file, "old");
  // The replacement runs in a child that kills itself at before_rename, so its temporary file is
  // left behind and the real file is never changed.
  const int status = cvn::test::run_child([&] {
    cvn::set_replace_hook([](cvn::ReplacePoint point, const fs::path&) {
      if (point == cvn::ReplacePoint::before_rename) ::raise(SIGKILL);
    });
    (void)cvn::replace_file(file, "new", 0600);
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << cvn::test::describe_wait_status(status);
  ASSERT_EQ(cvn::test::replacement_leftovers(dir.path()).size(), 1u);
  EXPECT_EQ(cvn::test::read_file(file), "old");

  // Temporary names take the form .<name>.cvn-tmp.<pid>.<n>; this one carries the pid of the test
  // process's parent, which is running.
  const std::string alive = ".auth.json.cvn-tmp." + std::to_string(::getppid()) + ".0";
  cvn::test::write_file(dir.path() / alive, "a running process's");
  // pid 1 is always running, so this leftover of another file must stay as well.
  cvn::test::write_file(dir.path() / ".other.cvn-tmp.1.0", "another file's");
  // Replacing a different file in the same directory clears the dead child's leftover, so cleanup
  // looks at every temporary file there, not only those of the file being replaced.
  ASSERT_TRUE(cvn::replace_file(dir.path() / "another-file", "next", 0600).ok());
  EXPECT_EQ(cvn::test::read_file(file), "old");
  EXPECT_EQ(cvn::test::replacement_leftovers(dir.path()), (std::vector<std::string>{alive, ".other.cvn-tmp.1.0"}))
      << "only the dead process's file is removed";
}

TEST(Files, ReadsAreBounded) {
  cvn::test::TempDir dir;
  const fs::path file = dir.path() / "big";
  // 16u << 20 is 16,777,216 bytes, exactly 16 MiB, which is still read; one byte more is refused
  // by every reader.
  for (const auto& [size, fits] : std::vector<std::pair<std::uintmax_t, bool>>{{16u << 20, true}, {(16u << 20) + 1, false}}) {
    SCOPED_TRACE(size);
    cvn::test::write_file(file, "");
    // Extends the emptied file with zeros without writing them from here, so the large sizes are
    // cheap to make.
    fs::resize_file(file, size);
    const auto whole = cvn::read_whole_file(file);
    const auto snapshot = cvn::read_snapshot(file);
    EXPECT_EQ(whole.ok(), fits);
    EXPECT_EQ(snapshot.ok(), fits);
    if (!fits) {
      EXPECT_EQ(whole.error(), "file is larger than 16 MiB");
      EXPECT_EQ(cvn::read_utf8_file(file).error(), "file is larger than 16 MiB");
      EXPECT_EQ(snapshot.error(), "file is larger than 16 MiB");
    }
  }
}

// A second process waits for the lock until the first lets it go.
TEST(FileLock, AnotherProcessWaits) {
  cvn::test::TempDir dir;
  const fs::path lock_path = dir.path() / ".lock";
  const fs::path mark = dir.path() / "mark";
  std::optional<cvn::FileLock> held;
  {
    auto lock = cvn::lock_file(lock_path);
    ASSERT_TRUE(lock.ok()) << lock.error();
    // The lock is moved out of its result into the optional so it stays held past this block and
    // can be released at a chosen moment with reset.
    held.emplace(std::move(lock).value());
  }
  // The lock file is created with mode 0600.
  EXPECT_EQ(mode_of(lock_path), 0600u);
  const pid_t child = cvn::test::start_child([&] {
    auto lock = cvn::lock_file(lock_path);
    // Exit status 2 marks a failed lock, so the parent can tell it from success.
    if (!lock) return 2;
    cvn::test::write_file(mark, "locked");
    return 0;
  });
  // 300 ms gives the child time to reach the lock; waitpid with WNOHANG returning 0 means the
  // child is still blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the child got the lock while it was held";
  EXPECT_FALSE(fs::exists(mark));
  // Releasing the lock lets the waiting child take it, write the mark and exit 0.
  held.reset();
  status = cvn::test::wait_child(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cvn::test::describe_wait_status(status);
  EXPECT_TRUE(fs::exists(mark));
}

TEST(ProgramLookup, FollowsTheSearchPath) {
  cvn::test::TempDir first, second;
  const auto make = [](const fs::path& path, mode_t mode) {
    cvn::test::write_file(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
  };
  // The first directory's copy lacks execute permission, so the search must pass it by and take
  // the second.
  make(first.path() / "tool", 0644);  // not executable: skipped
  make(second.path() / "tool", 0755);
  fs::create_directory(first.path() / "dir");  // a directory is never the program
  fs::create_directory(second.path() / "dir");
  const std::string path = first.path().string() + ":" + second.path().string();

  EXPECT_EQ(cvn::find_program("tool", path), (second.path() / "tool").string());
  // A directory named like the program is never returned, even though directories carry execute
  // bits.
  EXPECT_EQ(cvn::find_program("dir", path), std::nullopt);
  EXPECT_EQ(cvn::find_program("absent", path), std::nullopt);
  EXPECT_EQ(cvn::find_program("", path), std::nullopt);
  // A name holding a slash is returned unchanged, without searching or checking that it exists.
  EXPECT_EQ(cvn::find_program("./anything/x", path), "./anything/x");  // a name with '/' as it is

  // An empty element is the working directory.
  const fs::path old = fs::current_path();
  fs::current_path(second.path());
  // A leading empty element searches the working directory first, and the result is given as
  // ./tool.
  EXPECT_EQ(cvn::find_program("tool", ":" + first.path().string()), "./tool");
  // The working directory is put back so later tests resolve relative paths as before.
  fs::current_path(old);
}

}  // namespace
