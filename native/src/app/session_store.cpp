/*
 * Keeps the login session as one JSON text in the credential entry kSessionAccount of
 * kCredentialService. save_session trims the input, stores the built-in service address and the
 * "prod" channel, and writes the text made by encode_stored_session. load_session reads that text
 * back through decode_stored_session. clear_session removes that entry, the kApiKeyVariable entry
 * and the Codex env file, in that order, and stops at the first failure.
 */
#include "app/session_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/constants.hpp"
#include "base/json_record.hpp"
#include "base/json_text.hpp"
#include "base/text.hpp"
#include "codex/codex_home.hpp"

namespace cvn {
namespace {

using json = nlohmann::json;

// The first list holds members a record must have: decode dereferences them without a check,
// relying on the reader to refuse a record without them. The second list holds members that may be
// missing.
const TextRecordShape kStoredSessionShape{
    "StoredSession",
    {"api_base", "access_token"},
    {"refresh_token", "expires_at", "refresh_expires_at", "email", "release_channel"}};

std::optional<std::string> normalize_optional(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string trimmed = trim_unicode_whitespace(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Each call opens a new entry handle; nothing is cached between calls.
Result<std::unique_ptr<CredentialEntry>> open_entry(Machine& machine, std::string_view account) {
  auto entry = machine.credentials.open(std::string(kCredentialService), std::string(account));
  if (!entry) return fail("open credential entry: " + entry.error());
  return std::move(entry).value();
}

Result<void> delete_entry(Machine& machine, std::string_view account) {
  auto entry = open_entry(machine, account);
  if (!entry) return entry.failure();
  // A missing item counts as deleted.
  auto removed = (*entry)->remove();
  if (!removed) return fail("delete credential: " + removed.error());
  return ok();
}

}  // namespace

// ordered_json keeps insertion order, so the encoded text always lists the members in this order.
nlohmann::ordered_json stored_session_json(const StoredSession& session) {
  const auto optional = [](const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["api_base"] = session.api_base;
  out["access_token"] = session.access_token;
  out["refresh_token"] = optional(session.refresh_token);
  out["expires_at"] = optional(session.expires_at);
  out["refresh_expires_at"] = optional(session.refresh_expires_at);
  out["email"] = optional(session.email);
  out["release_channel"] = optional(session.release_channel);
  return out;
}

std::string encode_stored_session(const StoredSession& session) {
  // The strict handler throws on a string that is not valid UTF-8; save_session catches that and
  // reports a failure.
  return stored_session_json(session).dump(-1, ' ', false, json::error_handler_t::strict);
}

Result<StoredSession> decode_stored_session(std::string_view text) {
  auto read = read_text_record(text, kStoredSessionShape);
  if (!read) return read.failure();
  auto& values = *read;
  StoredSession session;
  session.api_base = *values["api_base"];
  session.access_token = *values["access_token"];
  session.refresh_token = values["refresh_token"];
  session.expires_at = values["expires_at"];
  session.refresh_expires_at = values["refresh_expires_at"];
  session.email = values["email"];
  session.release_channel = values["release_channel"];
  return session;
}

// A store that cannot be opened or read, and a text that does not decode, are failures. An absent
// item or a blank token is an empty optional.
Result<std::optional<StoredSession>> load_session(Machine& machine) {
  auto entry = open_entry(machine, kSessionAccount);
  if (!entry) return entry.failure();
  auto stored = (*entry)->read();
  if (!stored) return fail("read credential: " + stored.error());
  if (!*stored) return std::optional<StoredSession>();

  auto session = decode_stored_session(**stored);
  if (!session) return fail("decode stored session: " + session.error());
  // A blank token is no session; the item stays for the next save to replace.
  if (trim_unicode_whitespace(session->access_token).empty()) return std::optional<StoredSession>();
  return std::optional<StoredSession>(std::move(session).value());
}

// input.api_base is never read. email is a plain string but passes through normalize_optional, so
// an empty email is stored as null. Example: access token " probe " is stored as "probe".
Result<void> save_session(Machine& machine, const SaveSessionInput& input) {
  StoredSession session;
  session.api_base = build_api_base();
  session.access_token = trim_unicode_whitespace(input.access_token);
  session.refresh_token = normalize_optional(input.refresh_token);
  session.expires_at = normalize_optional(input.expires_at);
  session.refresh_expires_at = normalize_optional(input.refresh_expires_at);
  session.email = normalize_optional(input.email);
  session.release_channel = "prod";
  // An empty api_base here can only come from the compiled-in value being blank or only slashes.
  if (session.access_token.empty() || session.api_base.empty()) {
    return fail("login session is required");
  }

  std::string text;
  try {
    text = encode_stored_session(session);
  } catch (const json::exception& error) {
    return fail("encode stored session: " + json_error_description(error));
  }

  // The entry is opened only after encoding succeeds, so a failed encoding leaves the stored item
  // as it was.
  auto entry = open_entry(machine, kSessionAccount);
  if (!entry) return entry.failure();
  auto written = (*entry)->write(text);
  if (!written) return fail("save credential: " + written.error());
  return ok();
}

Result<void> clear_session(Machine& machine) {
  // The session item goes first; if its removal fails, the API key item and the env file are left
  // in place.
  if (auto removed = delete_entry(machine, kSessionAccount); !removed) return removed;
  if (auto removed = delete_entry(machine, kApiKeyVariable); !removed) return removed;

  auto codex = codex_dir(machine);
  if (!codex) return codex.failure();
  const fs::path env_file = *codex / kEnvFileName;
  struct stat metadata {};
  if (::stat(env_file.c_str(), &metadata) != 0) return ok();  // nothing there, or nothing we can examine
  // unlink, not remove: a directory in its place is an error, never deleted.
  if (::unlink(env_file.c_str()) != 0) {
    return fail("delete Codex env file: " + std::string(std::strerror(errno)));
  }
  return ok();
}

}  // namespace cvn
