#pragma once
// The wire format between the injected page script and the command table: the page posts JSON
// text {"name": ..., "args": {...}} or {"name": ..., "bytes": true}; the native side answers
// with the result's JSON text or with a plain error text.
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "base/result.hpp"

namespace cvn::bridge {

// A message larger or nested deeper than this is refused before it is parsed, so no message
// can exhaust memory or the stack (re-encoding the arguments recurses once per level).
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
inline constexpr std::size_t kMaxMessageDepth = 64;

struct BridgeRequest {
  std::string name;
  std::string args_json;  // compact JSON text of the page's argument value ("{}" when absent)
  bool bytes_payload = false;
};

// Fails with "invalid bridge message: {reason}" for anything the injected script never sends,
// among them "invalid bridge message: larger than 1 MiB" and "invalid bridge message: nested
// deeper than 64 levels".
Result<BridgeRequest> parse_message(std::string_view text);

struct BridgeReply {
  bool ok = false;
  std::string text;  // ok: JSON text of the result; else the error text itself (not JSON)
};

// Turns the command table's answer into what the page receives.
BridgeReply reply_for(const std::string& name, const CommandAnswer& answer);

}  // namespace cvn::bridge
