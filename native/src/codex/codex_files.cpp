#include "codex/codex_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.hpp"
#include "codex/codex_backups.hpp"
#include "codex/codex_home.hpp"

namespace cvn {
namespace {

struct PrivateFileTexts {
  std::string_view write;     // "write Codex auth"
  std::string_view metadata;  // "read Codex auth metadata"
  std::string_view secure;    // "secure Codex auth"
};

// Writes a file that holds the API key. The key must never be readable by others, not even for
// an instant: a new file is created with mode 0600, and an existing file is narrowed to 0600
// before it is truncated and the new key goes in. The mode is set once more afterwards.
Result<void> write_private_file(const fs::path& path, std::string_view content, const PrivateFileTexts& texts) {
  const auto prefixed = [](std::string_view prefix, const std::string& cause) {
    return fail(std::string(prefix) + ": " + cause);
  };
  const auto system_error_text = [](int error) { return os_error_text(error, ErrorWording::plain); };
  FileDescriptor file = open_file(path, O_WRONLY | O_CREAT, 0600);
  if (!file) return prefixed(texts.write, system_error_text(errno));
  if (::fchmod(file.get(), 0600) != 0) return prefixed(texts.secure, system_error_text(errno));
  if (::ftruncate(file.get(), 0) != 0) return prefixed(texts.write, system_error_text(errno));
  if (const int error = write_all(file.get(), content); error != 0) return prefixed(texts.write, system_error_text(error));
  if (const int error = file.close(); error != 0) return prefixed(texts.write, system_error_text(error));

  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return prefixed(texts.metadata, system_error_text(errno));
  if (::chmod(path.c_str(), 0600) != 0) return prefixed(texts.secure, system_error_text(errno));
  return ok();
}

}  // namespace

bool is_valid_env_name(std::string_view name) {
  if (name.empty()) return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name.front())) return false;
  for (const char c : name.substr(1)) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::string env_file_line(std::string_view name, std::string_view value) {
  return "export " + std::string(name) + "=" + shell_single_quote(value) + "\n";
}

nlohmann::json merged_auth(std::string_view old_text, bool old_text_usable, const std::string& api_key) {
  // nlohmann::json keeps object members in a std::map, whose string comparison is by unsigned
  // byte: every object, at any depth, comes out in byte order.
  nlohmann::json auth = nlohmann::json::object();
  if (old_text_usable) {
    // Duplicate members: the parser assigns each in turn, so the last one stays.
    nlohmann::json old = nlohmann::json::parse(old_text, nullptr, false);
    if (old.is_object()) auth = std::move(old);
  }
  auth["OPENAI_API_KEY"] = api_key;
  // Codex prefers a ChatGPT sign-in over the key; "apikey" makes it send the key.
  if (const auto mode = auth.find("auth_mode"); mode != auth.end() && *mode != "apikey") *mode = "apikey";
  return auth;
}

std::string render_auth(const nlohmann::json& auth) {
  return auth.dump(2, ' ', false, nlohmann::json::error_handler_t::strict) + "\n";
}

Result<void> write_codex_auth(Machine& machine, const std::string& api_key,
                              std::chrono::system_clock::time_point backup_time) {
  if (trim_unicode_whitespace(api_key).empty()) return fail("api key is required");
  auto dir = codex_dir(machine);
  if (!dir) return dir.failure();
  const fs::path path = *dir / "auth.json";
  if (auto created = create_dir_all(path.parent_path(), ErrorWording::plain); !created) {
    return fail("create Codex auth dir: " + created.error());
  }

  // What cannot be read cannot be backed up, so it is not replaced either.
  std::optional<std::string> old_bytes;
  if (metadata_readable(path)) {
    auto read = read_whole_file(path, ErrorWording::plain);
    if (!read) return fail("read Codex auth: " + read.error());
    old_bytes = std::move(read).value();
  }
  const bool usable = old_bytes && is_valid_utf8(*old_bytes);
  std::string text;
  try {
    text = render_auth(merged_auth(usable ? std::string_view(*old_bytes) : std::string_view(), usable, api_key));
  } catch (const std::exception& error) {
    return fail(std::string("encode Codex auth: ") + error.what());
  }
  if (old_bytes && *old_bytes != text) {
    auto backup = write_private_file(*dir / auth_backup_name(backup_time), *old_bytes,
                                     {"write Codex auth backup", "read Codex auth backup metadata",
                                      "secure Codex auth backup"});
    if (!backup) return backup;
  }
  return write_private_file(path, text, {"write Codex auth", "read Codex auth metadata", "secure Codex auth"});
}

Result<void> set_user_env(Machine& machine, const std::string& name, const std::string& value) {
  if (name.empty()) return fail("environment variable name is required");
  if (!is_valid_env_name(name)) return fail("invalid environment variable name: " + name);
  auto dir = codex_dir(machine);
  if (!dir) return dir.failure();
  const fs::path path = *dir / std::string(kEnvFileName);
  if (auto created = create_dir_all(path.parent_path(), ErrorWording::plain); !created) {
    return fail("create Codex env dir: " + created.error());
  }
  return write_private_file(path, env_file_line(name, value),
                            {"write Codex env file", "read Codex env file metadata", "secure Codex env file"});
}

}  // namespace cvn
