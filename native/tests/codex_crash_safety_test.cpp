// The one-click setup against the hazards of a real machine: a kill at any moment, a full file
// system, two clients at once, Codex rewriting a file meanwhile, a symlinked config.toml.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "codex/codex_files.hpp"
#include "codex/codex_home.hpp"
#include "codex/codex_status.hpp"
#include "support/child_process.hpp"
#include "support/codex_machine.hpp"

namespace {

namespace fs = std::filesystem;
using cvn::ReplacePoint;
using cvn::test::read_file;
using cvn::test::write_file;

using cvn::test::mode_of;

const std::string kTokens =
    R"({"access_token": "chatgpt-access", "account_id": "acc-1", "id_token": "h.p.s", "refresh_token": "chatgpt-refresh"})";

// A user's own Codex home: a large config.toml (big files are the ones a kill cuts short), a
// ChatGPT sign-in and an env file from an earlier setup.
struct UserFiles {
  std::string config;
  std::string auth;
  std::string env = "export CVN_API_KEY='sk-earlier'\n";

  UserFiles() {
    config = "# my own settings\nmodel = \"o3\"\nmodel_provider = \"openai\"\n\n";
    for (int i = 0; config.size() < (1u << 20); ++i) {
      config += "[projects.\"/home/me/project-" + std::to_string(i) + "\"]\ntrust_level = \"trusted\"\n";
    }
    auth = R"({"OPENAI_API_KEY": null, "auth_mode": "chatgpt", "last_refresh": "2026-12-01T08:00:00Z", "tokens": )" +
           kTokens + "}\n";
  }

  void write_to(const fs::path& codex) const {
    write_file(codex / "config.toml", config);
    write_file(codex / "auth.json", auth);
    write_file(codex / "corvane.env", env);
    ::chmod((codex / "config.toml").c_str(), 0600);
    ::chmod((codex / "auth.json").c_str(), 0600);
    ::chmod((codex / "corvane.env").c_str(), 0600);
  }
};

struct SetupResult {
  std::string config, auth, env;
};

class CrashSafety : public ::testing::Test {
 protected:
  cvn::test::TempDir home;
  cvn::test::CodexMachine codex{home.path()};
  UserFiles user;
  cvn::test::ReplaceHookReset reset;

  void SetUp() override {
    codex.test.clock.at = cvn::test::utc(2026, 12, 12, 14, 5, 9);
    user.write_to(codex.codex());
  }

  // What an undisturbed setup makes of the same files, in a home of its own.
  SetupResult undisturbed() {
    cvn::test::TempDir other;
    cvn::test::CodexMachine reference(other.path());
    reference.test.clock.at = codex.test.clock.at;
    user.write_to(reference.codex());
    const auto applied = reference.apply();
    EXPECT_TRUE(applied.ok()) << applied.error();
    return {read_file(reference.codex() / "config.toml"), read_file(reference.codex() / "auth.json"),
            read_file(reference.codex() / "corvane.env")};
  }
};

enum class State { old_file,
                   new_file };

// Each kill point: the setup runs in a child that kills itself there. Every file is then the old
// or the new one as the step order says, a backup is whole or absent, and the next setup
// finishes the job and removes what the killed one left.
TEST_F(CrashSafety, KillPoints) {
  struct Case {
    std::string name;
    ReplacePoint point;
    std::string file;  // the name, or the beginning of the name, of the file being replaced
    State env, auth, config;
    std::size_t leftovers;
  };
  const std::vector<Case> cases = {
      {"env file written, not renamed", ReplacePoint::temp_written, "corvane.env", State::old_file, State::old_file,
       State::old_file, 1},
      {"during the auth backup", ReplacePoint::temp_written, "auth.cvn-backup-", State::new_file, State::old_file,
       State::old_file, 1},
      {"during the auth write", ReplacePoint::temp_written, "auth.json", State::new_file, State::old_file,
       State::old_file, 1},
      {"auth flushed, not renamed", ReplacePoint::before_rename, "auth.json", State::new_file, State::old_file,
       State::old_file, 1},
      {"auth renamed", ReplacePoint::after_rename, "auth.json", State::new_file, State::new_file, State::old_file, 0},
      {"during the config backup", ReplacePoint::temp_written, "config.cvn-backup-", State::new_file, State::new_file,
       State::old_file, 1},
      {"config written, not flushed", ReplacePoint::temp_written, "config.toml", State::new_file, State::new_file,
       State::old_file, 1},
      {"config flushed, not renamed", ReplacePoint::before_rename, "config.toml", State::new_file, State::new_file,
       State::old_file, 1},
      {"config renamed", ReplacePoint::after_rename, "config.toml", State::new_file, State::new_file, State::new_file, 0},
  };
  const SetupResult after = undisturbed();
  const fs::path dir = codex.codex();
  const fs::path auth_backup = dir / "auth.cvn-backup-20261212140509.json";
  const fs::path config_backup = dir / "config.cvn-backup-20261212140509.toml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    user.write_to(dir);

    const int status = cvn::test::run_child([&] {
      cvn::set_replace_hook([&](ReplacePoint point, const fs::path& path) {
        if (point == c.point && path.filename().string().starts_with(c.file)) ::raise(SIGKILL);
      });
      (void)codex.apply();
      return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << cvn::test::describe_wait_status(status);

    EXPECT_EQ(read_file(dir / "corvane.env"), c.env == State::old_file ? user.env : after.env);
    EXPECT_EQ(read_file(dir / "auth.json"), c.auth == State::old_file ? user.auth : after.auth);
    EXPECT_EQ(read_file(dir / "config.toml"), c.config == State::old_file ? user.config : after.config);
    if (fs::exists(auth_backup)) EXPECT_EQ(read_file(auth_backup), user.auth);
    if (fs::exists(config_backup)) EXPECT_EQ(read_file(config_backup), user.config);
    EXPECT_EQ(cvn::test::replacement_leftovers(dir).size(), c.leftovers);

    const auto next = codex.apply();
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(read_file(dir / "corvane.env"), after.env);
    EXPECT_EQ(read_file(dir / "auth.json"), after.auth);
    EXPECT_EQ(read_file(dir / "config.toml"), after.config);
    EXPECT_EQ(cvn::test::replacement_leftovers(dir), std::vector<std::string>{});
  }
}

// A Codex home on a file system that is full, or nearly: the error names the write that failed
// and config.toml is the user's own, whole. Needs a mount namespace (root or user namespaces).
TEST_F(CrashSafety, FullFileSystem) {
  struct Case {
    std::string name;
    int free_pages;  // freed after the file system was filled
    std::string error;
  };
  const std::vector<Case> cases = {
      {"nothing free", 0, "write Codex env file: No space left on device"},
      // env file and auth.json one page each, the config backup five: the config's temporary
      // file does not fit.
      {"room for all but the new config", 8, "write Codex config: No space left on device"},
  };
  const long page = ::sysconf(_SC_PAGESIZE);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const fs::path mount_point = home.path() / ("small-" + std::to_string(c.free_pages));
    fs::create_directory(mount_point);
    const int status = cvn::test::run_child([&]() -> int {
      ::close(report[0]);
      const auto say = [&](const std::string& text) { (void)!::write(report[1], text.data(), text.size()); };
      if (::unshare(CLONE_NEWNS) != 0) {
        say(std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno));
        return 77;
      }
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) {
        say(std::string("mount tmpfs: ") + std::strerror(errno));
        return 77;
      }
      cvn::test::CodexMachine small(mount_point);
      small.test.clock.at = codex.test.clock.at;
      const std::string config(20 * 1024, '#');
      write_file(small.codex() / "config.toml", config);
      {
        std::ofstream filler(mount_point / "filler", std::ios::binary);
        const std::string block(static_cast<std::size_t>(page), 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
      }
      const auto filled = fs::file_size(mount_point / "filler") / static_cast<std::uintmax_t>(page);
      fs::resize_file(mount_point / "filler", (filled - std::min<std::uintmax_t>(filled, c.free_pages)) * page);
      const auto applied = small.apply();
      say(applied.ok() ? std::string("ok") : applied.error());
      say("\n" + std::string(read_file(small.codex() / "config.toml") == config ? "intact" : "changed"));
      say("\n" + std::to_string(cvn::test::replacement_leftovers(small.codex()).size()));
      return 0;
    });
    ::close(report[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
    ::close(report[0]);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no small file system here: " << said;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cvn::test::describe_wait_status(status) << said;
    EXPECT_EQ(said, c.error + "\nintact\n0");
  }
}

// Two clients set up at once, forty times each: the ChatGPT sign-in and every other member of
// auth.json survive, and the files are whole at the end.
TEST_F(CrashSafety, TwoConcurrentSetups) {
  std::vector<pid_t> children;
  for (const std::string key : {"sk-first", "sk-second"}) {
    children.push_back(cvn::test::start_child([&] {
      codex.answer_key(key);
      for (int round = 0; round < 40; ++round) {
        if (const auto applied = codex.apply(); !applied) {
          std::fprintf(stderr, "round %d: %s\n", round, applied.error().c_str());
          return 1;
        }
      }
      return 0;
    }));
  }
  for (const pid_t child : children) {
    const int status = cvn::test::wait_child(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cvn::test::describe_wait_status(status);
  }
  const auto auth = nlohmann::json::parse(read_file(codex.codex() / "auth.json"));
  EXPECT_EQ(auth["tokens"], nlohmann::json::parse(kTokens));
  EXPECT_EQ(auth["last_refresh"], "2026-12-01T08:00:00Z");
  EXPECT_EQ(auth["auth_mode"], "apikey");
  EXPECT_TRUE(auth["OPENAI_API_KEY"] == "sk-first" || auth["OPENAI_API_KEY"] == "sk-second") << auth.dump();
  EXPECT_TRUE(cvn::get_codex_status(codex.machine)->configured);
  EXPECT_EQ(cvn::test::replacement_leftovers(codex.codex()), std::vector<std::string>{});
  EXPECT_EQ(mode_of(codex.codex() / ".corvane.lock"), 0600u);
}

// While one client holds the Codex home's lock, another one's setup waits.
TEST_F(CrashSafety, TheLockMakesAnotherClientWait) {
  std::optional<cvn::FileLock> held;
  {
    auto lock = cvn::lock_codex_home(codex.codex());
    ASSERT_TRUE(lock.ok()) << lock.error();
    held.emplace(std::move(lock).value());
  }
  const pid_t child = cvn::test::start_child([&] { return cvn::write_codex_auth(codex.machine, "sk-waiting", {}).ok() ? 0 : 1; });
  ::usleep(300 * 1000);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the second client did not wait";
  EXPECT_EQ(read_file(codex.codex() / "auth.json"), user.auth);
  held.reset();
  status = cvn::test::wait_child(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cvn::test::describe_wait_status(status);
  EXPECT_EQ(nlohmann::json::parse(read_file(codex.codex() / "auth.json"))["OPENAI_API_KEY"], "sk-waiting");
}

// Codex rewrites config.toml (the user trusted a project) or auth.json (a token refresh) while
// the setup runs: the step starts over with the new text, once; Codex's change is kept.
TEST_F(CrashSafety, AFileChangedDuringTheStepIsReadAgainOnce) {
  const fs::path config = codex.codex() / "config.toml";
  const fs::path auth = codex.codex() / "auth.json";
  int config_writes = 0;
  cvn::set_replace_hook([&](ReplacePoint point, const fs::path& path) {
    if (point != ReplacePoint::temp_written) return;
    if (path == config) {
      ++config_writes;
      // Codex changes it on every attempt; the second attempt replaces it regardless.
      write_file(config, user.config + "[projects.\"/codex-change-" + std::to_string(config_writes) +
                             "\"]\ntrust_level = \"trusted\"\n");
    } else if (path == auth && read_file(auth).find("refreshed") == std::string::npos) {
      auto doc = nlohmann::json::parse(read_file(auth));
      doc["last_refresh"] = "refreshed";
      write_file(auth, doc.dump());
    }
  });
  const auto applied = codex.apply();
  ASSERT_TRUE(applied.ok()) << applied.error();
  EXPECT_EQ(config_writes, 2);
  const std::string text = read_file(config);
  EXPECT_NE(text.find("/codex-change-1"), std::string::npos);
  EXPECT_EQ(text.find("/codex-change-2"), std::string::npos);
  EXPECT_TRUE(cvn::get_codex_status(codex.machine)->configured);
  // The backup holds what the setup replaced: the text Codex had written.
  EXPECT_EQ(read_file(*applied->backup_path), user.config + "[projects.\"/codex-change-1\"]\ntrust_level = \"trusted\"\n");
  const auto doc = nlohmann::json::parse(read_file(auth));
  EXPECT_EQ(doc["last_refresh"], "refreshed");
  EXPECT_EQ(doc["OPENAI_API_KEY"], "sk-live");
}

TEST_F(CrashSafety, BackupModes) {
  struct Case {
    unsigned config_mode;
    unsigned backup_mode;
  };
  // A config.toml that others cannot read may hold tokens: its backup is private.
  const std::vector<Case> cases = {{0600, 0600}, {0640, 0600}, {0644, 0644}, {0664, 0664}, {0604, 0604}};
  const fs::path config = codex.codex() / "config.toml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config_mode);
    write_file(config, "model = \"o3\"\n");
    ::chmod(config.c_str(), c.config_mode);
    ::chmod((codex.codex() / "auth.json").c_str(), 0644);
    const auto applied = codex.apply();
    ASSERT_TRUE(applied.ok()) << applied.error();
    EXPECT_EQ(mode_of(*applied->backup_path), c.backup_mode);
    EXPECT_EQ(mode_of(config), c.config_mode);
    EXPECT_EQ(mode_of(codex.codex() / "auth.cvn-backup-20261212140509.json"), 0600u);
    EXPECT_EQ(mode_of(codex.codex() / "auth.json"), 0600u);
  }
}

TEST_F(CrashSafety, SymlinkedConfigStaysALink) {
  const fs::path dotfiles = home.path() / "dotfiles";
  write_file(dotfiles / "codex.toml", user.config);
  ::chmod((dotfiles / "codex.toml").c_str(), 0640);
  const fs::path config = codex.codex() / "config.toml";
  fs::remove(config);
  fs::create_symlink("../dotfiles/codex.toml", config);
  const auto applied = codex.apply();
  ASSERT_TRUE(applied.ok()) << applied.error();
  EXPECT_TRUE(fs::is_symlink(config));
  EXPECT_EQ(fs::read_symlink(config), "../dotfiles/codex.toml");
  EXPECT_TRUE(cvn::get_codex_status(codex.machine)->configured);
  EXPECT_EQ(mode_of(dotfiles / "codex.toml"), 0640u);
  EXPECT_FALSE(fs::is_symlink(*applied->backup_path));
  EXPECT_EQ(read_file(*applied->backup_path), user.config);
  EXPECT_EQ(cvn::test::replacement_leftovers(dotfiles), std::vector<std::string>{});
  EXPECT_EQ(cvn::test::replacement_leftovers(codex.codex()), std::vector<std::string>{});
}

// Files larger than any Codex would write are refused, not read into memory.
TEST_F(CrashSafety, OversizedFilesAreRefused) {
  struct Case {
    std::string file;
    std::string error;
  };
  const std::vector<Case> cases = {{"auth.json", "read Codex auth: file is larger than 16 MiB"},
                                   {"config.toml", "read Codex config: file is larger than 16 MiB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    user.write_to(codex.codex());
    fs::resize_file(codex.codex() / c.file, (16u << 20) + 1);
    EXPECT_EQ(codex.apply().error(), c.error);
  }
  EXPECT_EQ(cvn::get_codex_status(codex.machine).error(), "read Codex config: file is larger than 16 MiB");
}

}  // namespace
