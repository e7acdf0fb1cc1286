#include "app/bridge_message.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace cvn::bridge {

using nlohmann::json;

namespace {

// Deepest nesting of arrays and objects, counted without parsing and without recursion; stops
// counting once past `limit`. Brackets inside strings do not count.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Result<BridgeRequest> parse_message(std::string_view text) {
  if (text.size() > kMaxMessageBytes) return fail("invalid bridge message: larger than 1 MiB");
  if (nesting_depth(text, kMaxMessageDepth) > kMaxMessageDepth) {
    return fail("invalid bridge message: nested deeper than 64 levels");
  }
  json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return fail("invalid bridge message: not JSON text");
  if (!message.is_object()) return fail("invalid bridge message: not an object");
  const auto name = message.find("name");
  if (name == message.end() || !name->is_string()) {
    return fail("invalid bridge message: no command name");
  }
  BridgeRequest request;
  request.name = name->get<std::string>();
  const auto bytes = message.find("bytes");
  request.bytes_payload = bytes != message.end() && bytes->is_boolean() && bytes->get<bool>();
  const auto args = message.find("args");
  request.args_json = args == message.end() ? "{}" : args->dump();
  return request;
}

BridgeReply reply_for(const std::string& name, const CommandAnswer& answer) {
  if (!answer.handled) return {false, command_not_found_text(name)};
  if (answer.ok) return {true, answer.json};
  // Error answers carry the text as a JSON string; anything else is passed on as it is.
  json error = json::parse(answer.json, nullptr, /*allow_exceptions=*/false);
  if (error.is_string()) return {false, error.get<std::string>()};
  return {false, answer.json};
}

}  // namespace cvn::bridge
