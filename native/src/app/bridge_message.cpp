#include "app/bridge_message.hpp"

#include <nlohmann/json.hpp>

namespace cvn::bridge {

using nlohmann::json;

Result<BridgeRequest> parse_message(std::string_view text) {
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
