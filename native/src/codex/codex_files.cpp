#include "codex/codex_files.hpp"

#include "base/text.hpp"
#include "codex/codex_backups.hpp"
#include "codex/codex_home.hpp"

namespace cvn {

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
  // A byte-order mark is not JSON: such a file holds nothing usable.
  if (old_text_usable && !old_text.starts_with("\xEF\xBB\xBF")) {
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

  auto lock = lock_codex_home(*dir);
  if (!lock) return lock.failure();

  // Codex may rewrite the file between our read and our replace; then the merge starts over once.
  for (int attempt = 0;; ++attempt) {
    // What cannot be read cannot be backed up, so it is not replaced either.
    auto seen = read_snapshot(path, ErrorWording::plain);
    if (!seen) return fail("read Codex auth: " + seen.error());
    const bool usable = seen->exists && is_valid_utf8(seen->content);
    std::string text;
    try {
      text = render_auth(merged_auth(usable ? std::string_view(seen->content) : std::string_view(), usable, api_key));
    } catch (const std::exception& error) {
      return fail(std::string("encode Codex auth: ") + error.what());
    }
    if (seen->exists && seen->content != text) {
      if (auto backup = replace_file(*dir / auth_backup_name(backup_time), seen->content, 0600, ErrorWording::plain);
          !backup) {
        return fail("write Codex auth backup: " + backup.error());
      }
    }
    auto replaced =
        replace_file_if_unchanged(path, text, 0600, attempt == 0 ? &*seen : nullptr, ErrorWording::plain);
    if (!replaced) return fail("write Codex auth: " + replaced.error());
    if (*replaced) return ok();
  }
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
  if (auto written = replace_file(path, env_file_line(name, value), 0600, ErrorWording::plain); !written) {
    return fail("write Codex env file: " + written.error());
  }
  return ok();
}

}  // namespace cvn
