/*
 * Keeps the signed-in session as one JSON text in the platform credential store and clears it at
 * sign-out. save_session normalises the input, takes api_base from the build and sets
 * release_channel to "prod", encodes compactly and writes the entry. load_session reads the entry
 * back through decode_stored_session, which runs SessionReader over a CountingIterator so that
 * each fault names its line and column. clear_session removes the session entry, the API key entry
 * and the Codex env file, stopping at the first failure.
 */
#include "main/session_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "build_config.hpp"
#include "main/codex_home.hpp"
#include "main/json_text.hpp"
#include "main/text.hpp"

namespace cvn {
namespace {

using json = nlohmann::json;

// These are the members SessionReader keeps and type-checks; other top-level members are skipped
// whatever their type.
constexpr const char* kMemberNames[] = {"api_base",   "access_token",       "refresh_token",
                                        "expires_at", "refresh_expires_at", "email",
                                        "release_channel"};

bool is_known_member(const std::string& key) {
  for (const char* name : kMemberNames) {
    if (key == name) return true;
  }
  return false;
}

// Walks the stored text once, keeping the top-level members it knows and stopping at the first
// fault with a description that says where it is. `consumed` counts the bytes the reader has
// taken so far, so a fault can be placed at the token just read.
class SessionReader : public nlohmann::json_sax<json> {
 public:
  // consumed is the counter that CountingIterator advances; it is read by reference to place
  // faults at the token just taken.
  SessionReader(std::string_view text, const std::size_t& consumed) : text_(text), consumed_(consumed) {}

  std::map<std::string, std::optional<std::string>> values;  // known members; nullopt = null
  std::string error;

  bool null() override { return scalar(json(nullptr), false); }
  bool boolean(bool value) override { return scalar(json(value), false); }
  bool number_integer(number_integer_t value) override { return scalar(json(value), true); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(json(value), true); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(json(value), true); }
  bool binary(binary_t&) override { return scalar(json(), false); }

  bool string(string_t& value) override {
    // A stored text that is only a string is rejected, because it is not a session object.
    if (depth_ == 0) return fail_type(describe_json_string(value), consumed_);
    if (depth_ == 1) {
      if (is_known_member(key_)) values[key_] = value;
    }
    return true;
  }

  bool start_object(std::size_t) override {
    // A known member that holds an object fails at once, before the reader descends into it.
    if (depth_ == 1 && is_known_member(key_)) return fail_member_type("map");
    ++depth_;
    return true;
  }

  bool end_object() override {
    --depth_;
    if (depth_ == 0) {
      // This is checked only when the top-level object closes, so the order of the members does
      // not matter.
      for (const char* required : {"api_base", "access_token"}) {
        if (!values.contains(required)) {
          return fail(std::string("missing field `") + required + "`", consumed_);
        }
      }
    }
    return true;
  }

  bool start_array(std::size_t) override {
    if (depth_ == 0) return fail_type("sequence", consumed_);
    if (depth_ == 1 && is_known_member(key_)) return fail_member_type("sequence");
    ++depth_;
    return true;
  }

  bool end_array() override {
    --depth_;
    return true;
  }

  bool key(string_t& name) override {
    if (depth_ == 1) {
      // Any repeated top-level key fails, known or not, so a duplicate cannot replace an earlier
      // value.
      if (!seen_.insert(name).second) return fail("duplicate field `" + name + "`", consumed_);
      key_ = name;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = json_error_description(ex);
    return false;
  }

 private:
  bool scalar(const json& value, bool is_number) {
    std::size_t position = consumed_;
    // Numbers are only known to end once the next byte has been read.
    if (is_number && position > 0 && std::strchr("0123456789+-.eE", text_[position - 1]) == nullptr) {
      --position;
    }
    if (depth_ == 0) return fail_type(describe_json_value(value), position);
    if (depth_ == 1 && is_known_member(key_)) {
      // api_base and access_token may not be null; every other known member may be, and null
      // stands for absent.
      const bool required = key_ == "api_base" || key_ == "access_token";
      if (value.is_null() && !required) {
        values[key_] = std::nullopt;
        return true;
      }
      return fail("invalid type: " + describe_json_value(value) + ", expected a string", position);
    }
    return true;
  }

  bool fail_member_type(const std::string& found) {
    return fail("invalid type: " + found + ", expected a string", consumed_);
  }

  bool fail_type(const std::string& found, std::size_t position) {
    return fail("invalid type: " + found + ", expected struct StoredSession", position);
  }

  bool fail(const std::string& what, std::size_t position) {
    error = what + " at " + line_column_text(text_, position);
    return false;
  }

  std::string_view text_;
  // This is bound to decode_stored_session's local counter, so the reader lives only within that
  // call.
  const std::size_t& consumed_;
  int depth_ = 0;
  std::string key_;
  std::set<std::string> seen_;
};

// A byte iterator that counts how far the JSON reader has got.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, std::size_t* consumed) : at_(at), consumed_(consumed) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    if (consumed_ != nullptr) ++*consumed_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  std::size_t* consumed_;
};

// Trims Unicode whitespace and turns null or blank input into nullopt; for example, "  " gives
// nullopt and " a " gives "a".
std::optional<std::string> normalize_optional(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string trimmed = trim_unicode_whitespace(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Every entry lives under kCredentialService and is told apart by its account name.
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

// Trims whitespace and every trailing slash; for example, " base// " gives "base", so appending a
// path that starts with '/' never doubles the slash.
std::string normalize_api_base(std::string_view configured) {
  std::string base = trim_unicode_whitespace(configured);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// A session's api_base always comes from the build, never from the caller's input.
std::string build_api_base() { return normalize_api_base(build::api_base); }

// The members come in a fixed order, with null for each absent optional, which is the shape
// SessionReader accepts back.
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
  // The output is compact, and strict error handling throws on invalid UTF-8; save_session catches
  // that exception.
  return stored_session_json(session).dump(-1, ' ', false, json::error_handler_t::strict);
}

Result<StoredSession> decode_stored_session(std::string_view text) {
  std::size_t consumed = 0;
  SessionReader reader(text, consumed);
  const bool read = json::sax_parse(CountingIterator(text.data(), &consumed),
                                    CountingIterator(text.data() + text.size(), nullptr), &reader);
  if (!read) return fail(reader.error.empty() ? "unreadable stored session" : reader.error);

  auto& values = reader.values;
  StoredSession session;
  // After a successful parse, the reader's required check means both of these optionals hold
  // strings.
  session.api_base = *values["api_base"];
  session.access_token = *values["access_token"];
  // An absent member reads as nullopt through operator[], the same as a member stored as null.
  session.refresh_token = values["refresh_token"];
  session.expires_at = values["expires_at"];
  session.refresh_expires_at = values["refresh_expires_at"];
  session.email = values["email"];
  session.release_channel = values["release_channel"];
  return session;
}

Result<std::optional<StoredSession>> load_session(Machine& machine) {
  auto entry = open_entry(machine, kSessionAccount);
  if (!entry) return entry.failure();
  auto stored = (*entry)->read();
  if (!stored) return fail("read credential: " + stored.error());
  // A missing stored item is not an error: the result is an empty optional.
  if (!*stored) return std::optional<StoredSession>();

  auto session = decode_stored_session(**stored);
  if (!session) return fail("decode stored session: " + session.error());
  // A blank token is no session; the item stays for the next save to replace.
  if (trim_unicode_whitespace(session->access_token).empty()) return std::optional<StoredSession>();
  return std::optional<StoredSession>(std::move(session).value());
}

Result<void> save_session(Machine& machine, const SaveSessionInput& input) {
  StoredSession session;
  session.api_base = build_api_base();
  session.access_token = trim_unicode_whitespace(input.access_token);
  session.refresh_token = normalize_optional(input.refresh_token);
  session.expires_at = normalize_optional(input.expires_at);
  session.refresh_expires_at = normalize_optional(input.refresh_expires_at);
  session.email = normalize_optional(input.email);
  session.release_channel = "prod";
  // The token was trimmed first, so a whitespace-only token is refused here. api_base is empty
  // only when the build value is blank or all slashes.
  if (session.access_token.empty() || session.api_base.empty()) {
    return fail("login session is required");
  }

  std::string text;
  try {
    // Encoding can throw on invalid UTF-8; that exception becomes a failure here, before the
    // credential store is touched.
    text = encode_stored_session(session);
  } catch (const json::exception& error) {
    return fail("encode stored session: " + json_error_description(error));
  }

  auto entry = open_entry(machine, kSessionAccount);
  if (!entry) return entry.failure();
  auto written = (*entry)->write(text);
  if (!written) return fail("save credential: " + written.error());
  return ok();
}

Result<void> clear_session(Machine& machine) {
  // The session entry is removed first, and any failure stops before the key entry or the env file
  // is touched.
  if (auto removed = delete_entry(machine, kSessionAccount); !removed) return removed;
  // kApiKeyVariable also names the credential account that holds the key, so it is cleared here.
  if (auto removed = delete_entry(machine, kApiKeyVariable); !removed) return removed;

  auto codex = codex_dir(machine);
  if (!codex) return codex.failure();
  const fs::path env_file = *codex / kEnvFileName;
  struct stat metadata {};
  if (::stat(env_file.c_str(), &metadata) != 0) return ok();  // nothing there, or nothing we can examine
  // unlink, not remove: a directory in its place is an error, never deleted.
  if (::unlink(env_file.c_str()) != 0) {
    // errno is read right after unlink fails, before any other call can change it.
    return fail("delete Codex env file: " + std::string(std::strerror(errno)));
  }
  return ok();
}

}  // namespace cvn
