#include "codex/codex_backups.hpp"

#include <ctime>

namespace cvn {

std::string backup_timestamp(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &utc);
  return stamp;
}

std::string config_backup_name(std::chrono::system_clock::time_point at) {
  return "config.cvn-backup-" + backup_timestamp(at) + ".toml";
}

std::string auth_backup_name(std::chrono::system_clock::time_point at) {
  return "auth.cvn-backup-" + backup_timestamp(at) + ".json";
}

}  // namespace cvn
