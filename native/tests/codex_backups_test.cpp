// Backups of one-click setup: names (one UTC stamp, 14 digits, for both copies), the list of a
// Codex home, and putting one back: round trips, modes, the env file rule, failures and kills.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include "base/files.hpp"
#include "codex/codex_backups.hpp"
#include "codex/codex_status.hpp"
#include "support/child_process.hpp"
#include "support/codex_machine.hpp"

namespace {

// Each case checks both names for one time. Fields are zero-padded to 14 digits. The 999 ms case
// shows the stamp is truncated, not rounded up to the next second. A time at midnight gives six
// zeros.
TEST(CodexBackups, Names) {
  using namespace std::chrono;
  struct Case {
    system_clock::time_point at;
    std::string config;
    std::string auth;
  };
  const std::vector<Case> cases = {
      {sys_days{2026y / 12 / 12} + 14h + 5min + 9s, "config.cvn-backup-20261212140509.toml",
       "auth.cvn-backup-20261212140509.json"},
      {sys_days{2025y / 1 / 2} + 23h + 59min + 59s + 999ms, "config.cvn-backup-20250102235959.toml",
       "auth.cvn-backup-20250102235959.json"},
      {sys_days{1999y / 12 / 31}, "config.cvn-backup-19991231000000.toml", "auth.cvn-backup-19991231000000.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cvn::config_backup_name(c.at), c.config);
    EXPECT_EQ(cvn::auth_backup_name(c.at), c.auth);
  }
}

namespace fs = std::filesystem;
using cvn::ReplacePoint;
using cvn::test::read_file;
using cvn::test::utc;
using cvn::test::write_file;

using cvn::test::mode_of;

// A ChatGPT login with a null key. The list reports it as `has_chatgpt_login` true.
const std::string kChatgptAuth =
    R"({"OPENAI_API_KEY": null, "auth_mode": "chatgpt", "tokens": {"access_token": "at", "refresh_token": "rt"}})";
// A config that selects the service by id through a `[model_providers.corvane]` section header. A
// restore keeps `corvane.env` for it, and the list reads `model_provider` from it.
const std::string kOurConfig =
    "model = \"gpt-5-codex\"\nmodel_provider = \"corvane\"\n[model_providers.corvane]\nname = \"Corvane\"\n"
    "base_url = \"https://relay.example/v1\"\n";

class Backups : public ::testing::Test {
 protected:
  cvn::test::TempDir home;
  cvn::test::CodexMachine codex{home.path()};
  cvn::test::ReplaceHookReset reset;
  fs::path dir() const { return codex.codex(); }
  fs::path config() const { return dir() / "config.toml"; }
  fs::path auth() const { return dir() / "auth.json"; }
  fs::path env() const { return dir() / "corvane.env"; }
  // `list` and `restore` fold success and failure into one string, so each case compares a single
  // value.
  std::string list() {
    auto listed = cvn::list_codex_backups(codex.machine);
    return listed ? cvn::to_json(*listed).dump() : "error " + listed.error();
  }
  std::string restore(const std::string& stamp) {
    auto restored = cvn::restore_codex_backup(codex.machine, stamp);
    return restored ? cvn::to_json(*restored).dump() : "error " + restored.error();
  }
};

TEST_F(Backups, ListOfCodexHomes) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // name in the Codex home, content
    std::vector<std::string> directories;
    std::string expected;  // {dir} stands for the Codex home
  };
  // A backup whose text does not parse is still listed, with null provider and no login. Names
  // with 13 digits, a non-digit, a suffix, a capital letter, the wrong extension or an empty stamp
  // are skipped, as is a directory with a valid name. Halves pair by stamp; listing runs newest
  // first; a lone half lists with the other path null. The auth half that starts with a byte order
  // mark, and one whose tokens are empty, both report no login.
  const std::vector<Case> cases = {
      {"no Codex home", {}, {}, "[]"},
      {"no backups",
       {{"config.toml", kOurConfig}, {"auth.json", kChatgptAuth}, {"corvane.env", "export A='b'\n"}},
       {},
       "[]"},
      {"config only",
       {{"config.cvn-backup-20261201080000.toml", "model_provider = \"my-proxy\"\n"}},
       {},
       R"([{"timestamp":"20261201080000","config_path":"{dir}/config.cvn-backup-20261201080000.toml",)"
       R"("auth_path":null,"model_provider":"my-proxy","has_chatgpt_login":false}])"},
      {"config and auth",
       {{"config.cvn-backup-20261201080000.toml", "model = \"o3\"\n"},
        {"auth.cvn-backup-20261201080000.json", kChatgptAuth}},
       {},
       R"([{"timestamp":"20261201080000","config_path":"{dir}/config.cvn-backup-20261201080000.toml",)"
       R"("auth_path":"{dir}/auth.cvn-backup-20261201080000.json","model_provider":null,"has_chatgpt_login":true}])"},
      {"a backup that does not parse",
       {{"config.cvn-backup-20261201080000.toml", "model_provider = [\n"},
        {"auth.cvn-backup-20261201080000.json", "{\"tokens\": {\"a\": "}},
       {},
       R"([{"timestamp":"20261201080000","config_path":"{dir}/config.cvn-backup-20261201080000.toml",)"
       R"("auth_path":"{dir}/auth.cvn-backup-20261201080000.json","model_provider":null,"has_chatgpt_login":false}])"},
      {"names that only look like a backup",
       {{"config.cvn-backup-2026120108000.toml", "model_provider = \"a\"\n"},
        {"config.cvn-backup-20261201080000.toml.bak", "model_provider = \"a\"\n"},
        {"config.cvn-backup-2026120108000x.toml", "model_provider = \"a\"\n"},
        {"Config.cvn-backup-20261201080000.toml", "model_provider = \"a\"\n"},
        {"auth.cvn-backup-20261201080000.toml", kChatgptAuth},
        {"config.cvn-backup-.toml", ""}},
       {"auth.cvn-backup-20261201080000.json"},
       "[]"},
      {"newest first, halves paired by stamp",
       {{"config.cvn-backup-20250101000000.toml", "model_provider = \"oldest\"\n"},
        {"auth.cvn-backup-20261212140509.json", "{\"tokens\": {}}"},
        {"config.cvn-backup-20261201080000.toml", kOurConfig},
        {"auth.cvn-backup-20261201080000.json", "\xEF\xBB\xBF" + kChatgptAuth}},
       {},
       R"([{"timestamp":"20261212140509","config_path":null,"auth_path":"{dir}/auth.cvn-backup-20261212140509.json",)"
       R"("model_provider":null,"has_chatgpt_login":false},)"
       R"({"timestamp":"20261201080000","config_path":"{dir}/config.cvn-backup-20261201080000.toml",)"
       R"("auth_path":"{dir}/auth.cvn-backup-20261201080000.json","model_provider":"corvane","has_chatgpt_login":false},)"
       R"({"timestamp":"20250101000000","config_path":"{dir}/config.cvn-backup-20250101000000.toml",)"
       R"("auth_path":null,"model_provider":"oldest","has_chatgpt_login":false}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty Codex home.
    fs::remove_all(dir());
    for (const auto& [name, content] : c.files) write_file(dir() / name, content);
    for (const auto& name : c.directories) fs::create_directories(dir() / name);
    std::string expected = c.expected;
    // Each `{dir}` is replaced in turn; 5 is the length of `{dir}`.
    for (std::size_t at; (at = expected.find("{dir}")) != std::string::npos;) expected.replace(at, 5, dir().string());
    EXPECT_EQ(list(), expected);
  }
}

// Setup on a ChatGPT home, then restore: both files come back byte for byte, and the restore
// itself is backed up first, so it can be undone. The restore runs in the very second of the
// setup; its own backup takes the next free second instead of overwriting the chosen one.
TEST_F(Backups, RestoreRoundTripAndUndo) {
  // CRLF endings, a comment and a profile section, so the restore has to return the text byte for
  // byte.
  const std::string own_config = "# mine\r\nmodel = 'o3'\r\n[profiles.x]\nmodel_provider = \"openai\"\n";
  write_file(config(), own_config);
  write_file(auth(), kChatgptAuth);
  ::chmod(config().c_str(), 0644);
  ::chmod(auth().c_str(), 0600);
  codex.test.clock.at = utc(2026, 12, 12, 14, 5, 9);
  // The apply backs up both files under the clock's stamp.
  ASSERT_TRUE(codex.apply().ok());
  const std::string setup_config = read_file(config());
  const std::string setup_auth = read_file(auth());
  ASSERT_TRUE(fs::exists(env()));

  // That stamp is taken by the setup's backup, so the restore's own backup moves one second on.
  // The result gives both restored paths and this new stamp.
  EXPECT_EQ(restore("20261212140509"), R"({"config_path":")" + config().string() + R"(","auth_path":")" +
                                           auth().string() + R"(","backup_timestamp":"20261212140510"})");
  EXPECT_EQ(read_file(config()), own_config);
  EXPECT_EQ(read_file(auth()), kChatgptAuth);
  // Modes come back as they were before setup: 0644 for the config and 0600 for auth.
  EXPECT_EQ(mode_of(config()), 0644u);
  EXPECT_EQ(mode_of(auth()), 0600u);
  // `corvane.env` is removed because the restored config selects another provider.
  EXPECT_FALSE(fs::exists(env())) << "the restored config does not select the service";
  EXPECT_EQ(read_file(dir() / "config.cvn-backup-20261212140510.toml"), setup_config);
  EXPECT_EQ(read_file(dir() / "auth.cvn-backup-20261212140510.json"), setup_auth);
  // The chosen backup is left in place, not consumed.
  EXPECT_EQ(read_file(dir() / "config.cvn-backup-20261212140509.toml"), own_config);

  // Undo: the setup's files come back.
  codex.test.clock.at = utc(2026, 12, 12, 15, 0, 0);
  // At a later clock the stamp is free, so the undo's backup uses it directly.
  EXPECT_EQ(restore("20261212140510"), R"({"config_path":")" + config().string() + R"(","auth_path":")" +
                                           auth().string() + R"(","backup_timestamp":"20261212150000"})");
  EXPECT_EQ(read_file(config()), setup_config);
  EXPECT_EQ(read_file(auth()), setup_auth);
  EXPECT_TRUE(cvn::get_codex_status(codex.machine)->configured);
  // No temporary files from replacing remain.
  EXPECT_EQ(cvn::test::replacement_leftovers(dir()), std::vector<std::string>{});
}

// What a restore does with each half, the modes it leaves and when the exported key goes.
TEST_F(Backups, RestoreRules) {
  struct Case {
    std::string name;
    std::optional<std::pair<std::string, unsigned>> backup_config;  // text, mode
    std::optional<std::string> backup_auth;
    bool env_kept;
    unsigned config_mode;
    std::string config_after;  // {ours}: our config stays; {absent}: no config.toml
  };
  // The config takes its mode from the backup, and `corvane.env` stays only when the restored
  // config selects the service. With no config half, the current `config.toml` is removed.
  const std::vector<Case> cases = {
      {"another provider: the key file goes", std::pair{std::string("model_provider = \"openai\"\n"), 0644u},
       kChatgptAuth, false, 0644, "model_provider = \"openai\"\n"},
      {"a private config stays private", std::pair{std::string("model = \"o3\"\n"), 0600u}, std::nullopt, false, 0600,
       "model = \"o3\"\n"},
      {"a config that does not parse selects nothing", std::pair{std::string("model_provider = [\n"), 0600u},
       std::nullopt, false, 0600, "model_provider = [\n"},
      {"our own provider: the key file stays", std::pair{kOurConfig, 0640u}, std::nullopt, true, 0640, kOurConfig},
      // The backup was taken when there was no config.toml: ours must not stay behind a restored
      // ChatGPT login, or Codex would send the user's ChatGPT token to the service.
      {"auth only: there was no config.toml, ours goes too", std::nullopt, kChatgptAuth, false, 0, "{absent}"},
  };
  const std::string stamp = "20261201080000";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    // The trailing comment tells the current config apart from a backup equal to `kOurConfig`.
    const std::string current_config = kOurConfig + "# current\n";
    write_file(config(), current_config);
    ::chmod(config().c_str(), 0644);
    // The current `auth.json` is 0644; a restored one ends 0600 whatever mode its backup had.
    write_file(auth(), "{\"OPENAI_API_KEY\": \"sk-live\"}");
    ::chmod(auth().c_str(), 0644);
    write_file(env(), "export CVN_API_KEY='sk-live'\n");
    if (c.backup_config) {
      const fs::path backup = dir() / ("config.cvn-backup-" + stamp + ".toml");
      write_file(backup, c.backup_config->first);
      ::chmod(backup.c_str(), c.backup_config->second);
    }
    if (c.backup_auth) {
      const fs::path backup = dir() / ("auth.cvn-backup-" + stamp + ".json");
      write_file(backup, *c.backup_auth);
      ::chmod(backup.c_str(), 0644);
    }
    const auto restored = cvn::restore_codex_backup(codex.machine, stamp);
    ASSERT_TRUE(restored.ok()) << restored.error();
    // A path is reported only for each half the backup has.
    EXPECT_EQ(restored->config_path.has_value(), c.backup_config.has_value());
    EXPECT_EQ(restored->auth_path.has_value(), c.backup_auth.has_value());
    if (c.config_after == "{absent}") {
      EXPECT_FALSE(fs::exists(config()));
    } else {
      EXPECT_EQ(read_file(config()), c.config_after == "{ours}" ? current_config : c.config_after);
      EXPECT_EQ(mode_of(config()), c.config_mode);
    }
    ASSERT_TRUE(restored->backup_timestamp.has_value());
    // The restore's own backup holds the replaced config in every case, including the one where
    // `config.toml` is removed.
    EXPECT_EQ(read_file(dir() / ("config.cvn-backup-" + *restored->backup_timestamp + ".toml")), current_config)
        << "the replaced config.toml is in the restore's own backup";
    // Without an auth half, `auth.json` is left as it was.
    EXPECT_EQ(read_file(auth()), c.backup_auth.value_or("{\"OPENAI_API_KEY\": \"sk-live\"}"));
    EXPECT_EQ(mode_of(auth()), c.backup_auth ? 0600u : 0644u);
    EXPECT_EQ(fs::exists(env()), c.env_kept);
  }
}

// Nothing changes when the backup is not there or a write fails part-way.
TEST_F(Backups, RestoreFailuresLeaveBothFiles) {
  const std::string stamp = "20261201080000";
  // Checks that content, mode, `corvane.env` and the lack of temporary files all match the state
  // set up below.
  const auto expect_unchanged = [&] {
    EXPECT_EQ(read_file(config()), kOurConfig);
    EXPECT_EQ(mode_of(config()), 0644u);
    EXPECT_EQ(read_file(auth()), "{}");
    EXPECT_TRUE(fs::exists(env()));
    EXPECT_EQ(cvn::test::replacement_leftovers(dir()), std::vector<std::string>{});
  };
  // Checked before any file exists: a missing Codex home gives the same error as a missing stamp.
  EXPECT_EQ(restore(stamp), "error restore Codex backup: no backup with timestamp 20261201080000")
      << "no Codex home";
  write_file(config(), kOurConfig);
  ::chmod(config().c_str(), 0644);
  write_file(auth(), "{}");
  write_file(env(), "export CVN_API_KEY='sk-live'\n");
  struct Case {
    std::string stamp;
    std::string error;
  };
  // An empty stamp, a short one, a path and an unknown one all give the same error and change
  // nothing.
  const std::vector<Case> unknown = {
      {"", "error restore Codex backup: no backup with timestamp "},
      {"2026120108000", "error restore Codex backup: no backup with timestamp 2026120108000"},
      {"../config", "error restore Codex backup: no backup with timestamp ../config"},
      {"20200101000000", "error restore Codex backup: no backup with timestamp 20200101000000"},
  };
  for (const auto& c : unknown) {
    EXPECT_EQ(restore(c.stamp), c.error);
    expect_unchanged();
  }

  // Listed, then gone before the restore.
  write_file(dir() / ("config.cvn-backup-" + stamp + ".toml"), "model = \"o3\"\n");
  // The stamp is listed first, then its file is removed, so the restore checks the disk again
  // rather than relying on the list.
  ASSERT_NE(list(), "[]");
  fs::remove(dir() / ("config.cvn-backup-" + stamp + ".toml"));
  EXPECT_EQ(restore(stamp), "error restore Codex backup: no backup with timestamp 20261201080000");
  expect_unchanged();

  // config.toml is replaced, then auth.json cannot be written (a file size limit smaller than
  // the auth backup): config.toml is put back.
  write_file(dir() / ("config.cvn-backup-" + stamp + ".toml"), "model = \"o3\"\n");
  // The small config backup fits under the limit and is restored first. The auth backup, over 8192
  // bytes, cannot be written.
  write_file(dir() / ("auth.cvn-backup-" + stamp + ".json"), "{\"tokens\": \"" + std::string(8192, 't') + "\"}");
  const std::string failed = [&] {
    // The limit lives only inside this lambda, so the checks after it run without it.
    cvn::test::FileSizeLimit limit(4096);
    return restore(stamp);
  }();
  // After the auth write fails, `config.toml` is put back with its 0644 mode.
  EXPECT_EQ(failed, "error restore Codex auth: File too large");
  expect_unchanged();
}

// The files a restore replaces are backed up, on disk, before the first of them is replaced.
TEST_F(Backups, ThePreRestoreBackupComesFirst) {
  write_file(config(), kOurConfig);
  write_file(auth(), "{\"OPENAI_API_KEY\": \"sk-live\"}");
  write_file(dir() / "config.cvn-backup-20261201080000.toml", "model = \"o3\"\n");
  write_file(dir() / "auth.cvn-backup-20261201080000.json", kChatgptAuth);
  codex.test.clock.at = utc(2026, 12, 12, 14, 5, 9);
  std::vector<std::string> seen_at_first_rename;
  // Records only the first rename onto `config.toml` or `auth.json`; renames onto backup files are
  // ignored.
  cvn::set_replace_hook([&](ReplacePoint point, const fs::path& path) {
    if (point != ReplacePoint::before_rename || !seen_at_first_rename.empty()) return;
    if (path != config() && path != auth()) return;
    seen_at_first_rename.push_back(path.filename().string());
    // Reads both pre-restore backups at that moment, before anything is replaced.
    seen_at_first_rename.push_back(read_file(dir() / "config.cvn-backup-20261212140509.toml"));
    seen_at_first_rename.push_back(read_file(dir() / "auth.cvn-backup-20261212140509.json"));
  });
  const std::string restored = restore("20261201080000");
  EXPECT_NE(restored.find("\"backup_timestamp\":\"20261212140509\""), std::string::npos) << restored;
  // `config.toml` is replaced first, and by then both backups already hold the current files.
  EXPECT_EQ(seen_at_first_rename, (std::vector<std::string>{"config.toml", kOurConfig, "{\"OPENAI_API_KEY\": \"sk-live\"}"}));
}

// A kill at any point of a restore leaves each file whole: the old or the restored one. The
// next restore completes it.
TEST_F(Backups, KillDuringRestore) {
  struct Case {
    std::string name;
    ReplacePoint point;
    std::string file;
    bool config_restored, auth_restored;
  };
  // Each case kills at one point of one file, matched by filename prefix. The backup prefixes
  // match the stamp from the fixed clock, not the chosen backup. The flags show that config is
  // replaced before auth.
  const std::vector<Case> cases = {
      {"during the pre-restore config backup", ReplacePoint::temp_written, "config.cvn-backup-20261212", false, false},
      {"during the pre-restore auth backup", ReplacePoint::before_rename, "auth.cvn-backup-20261212", false, false},
      {"config written, not renamed", ReplacePoint::temp_written, "config.toml", false, false},
      {"config renamed", ReplacePoint::after_rename, "config.toml", true, false},
      {"auth flushed, not renamed", ReplacePoint::before_rename, "auth.json", true, false},
      {"auth renamed", ReplacePoint::after_rename, "auth.json", true, true},
  };
  const std::string stamp = "20261201080000";
  // A config over a mebibyte. A whole-content compare after the kill shows only the old file or
  // the full restored one, never part of it.
  const std::string own_config = "model = \"o3\"\n" + std::string(1 << 20, '#') + "\n";
  codex.test.clock.at = utc(2026, 12, 12, 14, 5, 9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    write_file(config(), kOurConfig);
    write_file(auth(), "{\"OPENAI_API_KEY\": \"sk-live\"}");
    write_file(dir() / ("config.cvn-backup-" + stamp + ".toml"), own_config);
    write_file(dir() / ("auth.cvn-backup-" + stamp + ".json"), kChatgptAuth);
    // The restore runs in a child process; `status` is its wait status.
    const int status = cvn::test::run_child([&] {
      cvn::set_replace_hook([&](ReplacePoint point, const fs::path& path) {
        // `SIGKILL` ends the child at once, with no cleanup.
        if (point == c.point && path.filename().string().starts_with(c.file)) ::raise(SIGKILL);
      });
      (void)cvn::restore_codex_backup(codex.machine, stamp);
      return 0;
    });
    // Dying by `SIGKILL` proves the hook reached its point.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << cvn::test::describe_wait_status(status);
    EXPECT_EQ(read_file(config()), c.config_restored ? own_config : kOurConfig);
    EXPECT_EQ(read_file(auth()), c.auth_restored ? kChatgptAuth : "{\"OPENAI_API_KEY\": \"sk-live\"}");

    // A second restore, without a hook, finishes the job and clears any temporary files the killed
    // run left behind.
    const auto next = cvn::restore_codex_backup(codex.machine, stamp);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(read_file(config()), own_config);
    EXPECT_EQ(read_file(auth()), kChatgptAuth);
    EXPECT_EQ(cvn::test::replacement_leftovers(dir()), std::vector<std::string>{});
  }
}

}  // namespace
