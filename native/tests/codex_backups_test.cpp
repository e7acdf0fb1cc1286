// Backup names of one-click setup: one UTC stamp, 14 digits, for both copies.
#include <gtest/gtest.h>

#include "codex/codex_backups.hpp"

namespace {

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

}  // namespace
