/*
 * Names, lists and restores the backups that setup leaves beside config.toml and auth.json, each
 * name carrying a 14-digit UTC stamp. Listing scans the Codex home, keeps only regular files whose
 * names match a pattern, and merges the config and auth halves of one stamp into one record,
 * newest first. Restoring reads both halves of the chosen stamp and finds a stamp no backup uses.
 * It then, under the home's lock, backs up the current files and replaces config.toml before
 * auth.json, retrying when a replace reports false. A failure after config.toml changed puts it
 * back, and the env file is removed when the restored config does not select the service's
 * provider.
 */
#include "codex/codex_backups.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

#include "base/constants.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "codex/codex_home.hpp"
#include "codex/codex_status.hpp"

namespace cvn {

// to_time_t drops fractions of a second, so two times within the same second give the same stamp;
// restore_codex_backup steps forward a second to avoid such a clash.
std::string backup_timestamp(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &utc);
  return stamp;
}

namespace {

constexpr std::string_view kConfigPrefix = "config.cvn-backup-";
constexpr std::string_view kConfigSuffix = ".toml";
constexpr std::string_view kAuthPrefix = "auth.cvn-backup-";
constexpr std::string_view kAuthSuffix = ".json";

std::string config_name(std::string_view stamp) {
  return std::string(kConfigPrefix) + std::string(stamp) + std::string(kConfigSuffix);
}
std::string auth_name(std::string_view stamp) {
  return std::string(kAuthPrefix) + std::string(stamp) + std::string(kAuthSuffix);
}

// Exactly 14 ASCII digits, so a caller's timestamp with any other character never reaches a file
// name.
bool is_stamp(std::string_view text) {
  return text.size() == 14 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The stamp of a backup name, or nullopt for any other name.
std::optional<std::string> stamp_of(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The length test comes before substr; "config.cvn-backup-.toml" passes it with an empty stamp,
  // which is_stamp then rejects.
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return std::nullopt;
  }
  const std::string_view stamp = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (!is_stamp(stamp)) return std::nullopt;
  return std::string(stamp);
}

// stat follows symbolic links, so a link to a regular file counts, while a directory or a dangling
// link does not.
bool names_regular_file(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A read failure gives nullopt; otherwise the provider is whatever judge_codex_config reports for
// the text.
std::optional<std::string> selected_provider(const fs::path& config) {
  auto text = read_utf8_file(config, ErrorWording::plain);
  if (!text) return std::nullopt;
  return judge_codex_config(*text).provider;
}

// A leading UTF-8 byte order mark counts as no login. Parsing with exceptions off yields a
// discarded value on bad JSON, which fails the object test; "tokens" must be a non-empty object.
bool holds_chatgpt_tokens(const fs::path& auth) {
  auto text = read_utf8_file(auth, ErrorWording::plain);
  if (!text || text->starts_with("\xEF\xBB\xBF")) return false;
  const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_object()) return false;
  const auto tokens = doc.find("tokens");
  return tokens != doc.end() && tokens->is_object() && !tokens->empty();
}

bool selects_our_provider(const FileSnapshot& config) {
  return config.exists && is_valid_utf8(config.content) && judge_codex_config(config.content).provider == kProviderId;
}

// Puts a file back as the snapshot recorded it. Best effort: the caller already reports a failure.
void put_back(const fs::path& path, const FileSnapshot& before) {
  // The file gets its recorded content and mode back, or is unlinked when it did not exist; both
  // results are ignored.
  if (before.exists) {
    (void)replace_file(path, before.content, before.mode, ErrorWording::plain);
  } else {
    ::unlink(path.c_str());
  }
}

}  // namespace

std::string config_backup_name(std::chrono::system_clock::time_point at) { return config_name(backup_timestamp(at)); }

std::string auth_backup_name(std::chrono::system_clock::time_point at) { return auth_name(backup_timestamp(at)); }

// The others-read bit decides: 0644 stays 0644, while 0640 becomes 0600.
unsigned config_backup_mode(unsigned config_mode) { return (config_mode & 0004) != 0 ? config_mode : 0600; }

Result<std::vector<CodexBackup>> list_codex_backups(Machine& machine) {
  auto dir = codex_dir(machine);
  if (!dir) return dir.failure();
  // Stamps are fixed-width digit strings, so descending string order is newest first.
  std::map<std::string, CodexBackup, std::greater<>> by_stamp;
  std::error_code error;
  fs::directory_iterator it(*dir, error);
  // A missing home means no backups; any other open error skips the loop and is reported after it.
  if (error == std::errc::no_such_file_or_directory) return std::vector<CodexBackup>{};
  for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const auto config_stamp = stamp_of(name, kConfigPrefix, kConfigSuffix);
    const auto auth_stamp = stamp_of(name, kAuthPrefix, kAuthSuffix);
    if ((!config_stamp && !auth_stamp) || !names_regular_file(it->path())) continue;
    // operator[] creates the record on the first half seen; the second half of the same stamp
    // fills the same record.
    CodexBackup& backup = by_stamp[config_stamp ? *config_stamp : *auth_stamp];
    if (config_stamp) {
      backup.timestamp = *config_stamp;
      backup.config_path = path_text(it->path());
      backup.model_provider = selected_provider(it->path());
    } else {
      backup.timestamp = *auth_stamp;
      backup.auth_path = path_text(it->path());
      backup.has_chatgpt_login = holds_chatgpt_tokens(it->path());
    }
  }
  if (error) return fail("read Codex home: " + os_error_text(error, ErrorWording::plain));
  std::vector<CodexBackup> out;
  for (auto& [stamp, backup] : by_stamp) out.push_back(std::move(backup));
  return out;
}

Result<RestoreCodexResult> restore_codex_backup(Machine& machine, const std::string& timestamp) {
  // One message covers a malformed stamp, an unreadable home and a stamp with neither half, so
  // each case fails alike.
  const std::string unknown = "restore Codex backup: no backup with timestamp " + timestamp;
  if (!is_stamp(timestamp)) return fail(unknown);
  auto dir = codex_dir(machine);
  if (!dir) return dir.failure();
  if (!metadata_readable(*dir)) return fail(unknown);
  auto lock = lock_codex_home(*dir);
  if (!lock) return lock.failure();

  // The chosen backup is read whole first: nothing changes unless both halves could be read.
  auto chosen_config = read_snapshot(*dir / config_name(timestamp), ErrorWording::plain);
  if (!chosen_config) return fail("read Codex backup: " + chosen_config.error());
  auto chosen_auth = read_snapshot(*dir / auth_name(timestamp), ErrorWording::plain);
  if (!chosen_auth) return fail("read Codex auth backup: " + chosen_auth.error());
  if (!chosen_config->exists && !chosen_auth->exists) return fail(unknown);

  // The backup of this restore never overwrites an existing backup (the chosen one included).
  auto at = std::chrono::time_point_cast<std::chrono::seconds>(machine.clock.now());
  // Starting from whole seconds keeps each stamp equal to the time it names; each step adds one
  // second until neither name is taken.
  while (metadata_readable(*dir / config_backup_name(at)) || metadata_readable(*dir / auth_backup_name(at))) {
    at += std::chrono::seconds(1);
  }

  const fs::path config_path = *dir / "config.toml";
  const fs::path auth_path = *dir / "auth.json";
  // Codex may rewrite a file between our read and our replace; then the restore starts over once.
  for (int attempt = 0;; ++attempt) {
    // Both files are read again on each pass, so a retry backs up and compares against what is
    // there now.
    auto config = read_snapshot(config_path, ErrorWording::plain);
    if (!config) return fail("read Codex config: " + config.error());
    auto auth = read_snapshot(auth_path, ErrorWording::plain);
    if (!auth) return fail("read Codex auth: " + auth.error());

    RestoreCodexResult result;
    // Either backup sets backup_timestamp, and both use the same `at`, so the two halves share a
    // stamp; a retry writes them again under the same names.
    if (config->exists) {
      if (auto backup = replace_file(*dir / config_backup_name(at), config->content, config_backup_mode(config->mode),
                                     ErrorWording::plain);
          !backup) {
        return fail("write Codex backup: " + backup.error());
      }
      result.backup_timestamp = backup_timestamp(at);
    }
    if (auth->exists) {
      if (auto backup = replace_file(*dir / auth_backup_name(at), auth->content, 0600, ErrorWording::plain); !backup) {
        return fail("write Codex auth backup: " + backup.error());
      }
      result.backup_timestamp = backup_timestamp(at);
    }

    bool config_replaced = false;
    if (chosen_config->exists) {
      auto replaced = replace_file_if_unchanged(config_path, chosen_config->content, chosen_config->mode,
                                                attempt == 0 ? &*config : nullptr, ErrorWording::plain);
      if (!replaced) return fail("restore Codex config: " + replaced.error());
      // A false result means nothing of this pass was replaced, so the whole pass runs again,
      // backups included.
      if (!*replaced) continue;
      config_replaced = true;
      result.config_path = path_text(config_path);
    } else if (config->exists) {
      // A backup without a config half was taken when there was no config.toml. Leaving ours in
      // place would send Codex to the service with whatever auth.json now holds: with a restored
      // ChatGPT login, the user's ChatGPT token. It is in this restore's backup.
      auto removed = remove_file_if_unchanged(config_path, attempt == 0 ? &*config : nullptr, ErrorWording::plain);
      if (!removed) return fail("restore Codex config: " + removed.error());
      if (!*removed) continue;
      config_replaced = true;
    }
    // Captures this pass's snapshot by reference, so it puts back the config that was read before
    // this pass replaced it.
    const auto undo_config = [&] {
      if (config_replaced) put_back(config_path, *config);
    };
    if (chosen_auth->exists) {
      auto replaced = replace_file_if_unchanged(auth_path, chosen_auth->content, 0600, attempt == 0 ? &*auth : nullptr,
                                                ErrorWording::plain);
      // config.toml is put back before a failure returns or a retry starts, so a retry reads the
      // old config again.
      if (!replaced || !*replaced) undo_config();
      if (!replaced) return fail("restore Codex auth: " + replaced.error());
      if (!*replaced) continue;
      result.auth_path = path_text(auth_path);
    }

    // The key stays exported only while config.toml still sends Codex to the service.
    if (!selects_our_provider(*chosen_config)) {
      const fs::path env_path = *dir / std::string(kEnvFileName);
      if (::unlink(env_path.c_str()) != 0 && errno != ENOENT) {
        // The message is taken from errno before the undo steps, whose own calls may change errno.
        const std::string cause = std::strerror(errno);
        undo_config();
        // auth.json is put back only when this pass replaced it, which auth_path records.
        if (result.auth_path) put_back(auth_path, *auth);
        return fail("delete Codex env file: " + cause);
      }
    }
    return result;
  }
}

// Missing halves and an unknown provider become JSON null rather than empty strings.
nlohmann::ordered_json to_json(const std::vector<CodexBackup>& backups) {
  const auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& backup : backups) {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["timestamp"] = backup.timestamp;
    record["config_path"] = text_or_null(backup.config_path);
    record["auth_path"] = text_or_null(backup.auth_path);
    record["model_provider"] = text_or_null(backup.model_provider);
    record["has_chatgpt_login"] = backup.has_chatgpt_login;
    out.push_back(std::move(record));
  }
  return out;
}

// A restore of only one half leaves the other path null; backup_timestamp is null when neither
// current file existed.
nlohmann::ordered_json to_json(const RestoreCodexResult& result) {
  const auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["config_path"] = text_or_null(result.config_path);
  out["auth_path"] = text_or_null(result.auth_path);
  out["backup_timestamp"] = text_or_null(result.backup_timestamp);
  return out;
}

}  // namespace cvn
