#pragma once
// The copies one-click setup leaves in the Codex home before it changes a file the user owns:
// "config.cvn-backup-{stamp}.toml" and "auth.cvn-backup-{stamp}.json", {stamp} being the UTC
// time of the setup as %Y%m%d%H%M%S. Both copies of one setup carry the same stamp.
#include <chrono>
#include <string>

namespace cvn {

// 14 digits, no separators: "20261212140509".
std::string backup_timestamp(std::chrono::system_clock::time_point at);

std::string config_backup_name(std::chrono::system_clock::time_point at);
std::string auth_backup_name(std::chrono::system_clock::time_point at);

}  // namespace cvn
