#pragma once
// The copies one-click setup leaves in the Codex home before it changes a file the user owns:
// "config.cvn-backup-{stamp}.toml" and "auth.cvn-backup-{stamp}.json", {stamp} being the UTC
// time of the setup as %Y%m%d%H%M%S. Both copies of one setup carry the same stamp. Listing them
// and putting one back (list_codex_backups, restore_codex_backup).
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/machine.hpp"

namespace cvn {

// 14 digits, no separators: "20261212140509".
std::string backup_timestamp(std::chrono::system_clock::time_point at);

std::string config_backup_name(std::chrono::system_clock::time_point at);
std::string auth_backup_name(std::chrono::system_clock::time_point at);

// The mode of a backup of config.toml: the file's own mode, but 0600 when others could not read
// the file (it may hold tokens). Backups of auth.json are always 0600.
unsigned config_backup_mode(unsigned config_mode);

// One backup time. A half is null when its file does not exist.
struct CodexBackup {
  std::string timestamp;
  std::optional<std::string> config_path;
  std::optional<std::string> auth_path;
  std::optional<std::string> model_provider;  // selected by the config half; null when none or unparsable
  bool has_chatgpt_login = false;             // the auth half holds ChatGPT tokens
};

// Newest first. Only regular files whose names follow the two patterns are read; a Codex home
// that does not exist has no backups.
Result<std::vector<CodexBackup>> list_codex_backups(Machine& machine);

struct RestoreCodexResult {
  std::optional<std::string> config_path;       // config.toml, when the backup had a config half
  std::optional<std::string> auth_path;         // auth.json, when the backup had an auth half
  std::optional<std::string> backup_timestamp;  // the backup of the files the restore replaced
};

// Under the Codex home's lock: backs up the current config.toml and auth.json under a fresh
// stamp, then replaces each with the chosen backup's half (config.toml with the backup's mode,
// auth.json 0600), and removes corvane.env when the config in place no longer selects the
// service's provider. A backup without a config half was taken when there was no config.toml:
// config.toml is removed. A failure part-way puts back what was already replaced.
Result<RestoreCodexResult> restore_codex_backup(Machine& machine, const std::string& timestamp);

// Records in the order given: {timestamp, config_path, auth_path, model_provider, has_chatgpt_login}.
nlohmann::ordered_json to_json(const std::vector<CodexBackup>& backups);
// {config_path, auth_path, backup_timestamp}.
nlohmann::ordered_json to_json(const RestoreCodexResult& result);

}  // namespace cvn
