#pragma once
// The files the client keeps in the Codex home besides config.toml: the credential file
// auth.json and the env file corvane.env, both holding the service API key. The Codex commands'
// file errors are worded without the error code (ErrorWording::plain).
#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "platform/machine.hpp"

namespace cvn {

// Sets OPENAI_API_KEY in auth.json, keeping every other member, and makes Codex use that key:
// an `auth_mode` other than "apikey" (a ChatGPT sign-in) becomes "apikey"; the ChatGPT tokens
// stay, so a later `codex login` brings the user back. Before the content changes, the old file
// is copied byte for byte to auth.cvn-backup-{stamp of backup_time}.json (it holds tokens, so
// mode 0600). An existing file that cannot be read is not overwritten ("read Codex auth: …").
// The file is replaced whole (replace_file) with mode 0600, so the key is never in a file others
// can read, and the read-merge-replace holds the Codex home's lock; when the file changed on
// disk meanwhile, the merge starts over once.
Result<void> write_codex_auth(Machine& machine, const std::string& api_key,
                              std::chrono::system_clock::time_point backup_time);

// Replaces corvane.env with the one line "export {name}={value quoted}\n", mode 0600 as above.
Result<void> set_user_env(Machine& machine, const std::string& name, const std::string& value);

// Pure parts, exposed for their tests.
bool is_valid_env_name(std::string_view name);
std::string env_file_line(std::string_view name, std::string_view value);
// The members of the old auth.json text when it is a JSON object (last duplicate wins), else
// an empty object; then OPENAI_API_KEY set. Members sorted by byte order at every depth.
nlohmann::json merged_auth(std::string_view old_text, bool old_text_usable, const std::string& api_key);
// Two-space layout with one final line feed.
std::string render_auth(const nlohmann::json& auth);

}  // namespace cvn
