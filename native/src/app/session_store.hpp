#pragma once
// The signed-in user's login session, kept as one JSON text in the platform credential store
// together with the service address (base/constants.hpp) it belongs to.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/constants.hpp"
#include "platform/machine.hpp"

namespace cvn {

inline constexpr std::string_view kCredentialService = "Corvane";
inline constexpr std::string_view kSessionAccount = "default";

struct StoredSession {
  std::string api_base;
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> expires_at;
  std::optional<std::string> refresh_expires_at;
  std::optional<std::string> email;
  std::optional<std::string> release_channel;

  bool operator==(const StoredSession&) const = default;
};

// What the page sends to save_session (camelCase keys on the wire).
struct SaveSessionInput {
  std::string api_base;  // accepted and not used: the built-in base is stored
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> expires_at;
  std::optional<std::string> refresh_expires_at;
  std::string email;
};

// The seven members in order, absent ones as null.
nlohmann::ordered_json stored_session_json(const StoredSession& session);
// Compact JSON text of the record.
std::string encode_stored_session(const StoredSession& session);
// Members in any order, unknown members ignored, a repeated member refused. The failure text
// is the reader's description with the line and column of the fault.
Result<StoredSession> decode_stored_session(std::string_view text);

// nullopt: no usable session is stored.
Result<std::optional<StoredSession>> load_session(Machine& machine);
Result<void> save_session(Machine& machine, const SaveSessionInput& input);
// Removes both credential items and the Codex env file.
Result<void> clear_session(Machine& machine);

}  // namespace cvn
