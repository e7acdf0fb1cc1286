// The bridge message parser: any text gets a request or one "invalid bridge message: " error;
// an accepted request names the message's "name" string and carries its arguments as JSON text.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "app/bridge_message.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = cvn::bridge::parse_message(text);
  if (!request) {
    fuzz_check(request.error().starts_with("invalid bridge message: "), "error prefix", request.error());
    return 0;
  }
  const auto message = nlohmann::json::parse(text);
  fuzz_check(message["name"].get<std::string>() == request->name, "name", text);
  const auto args = nlohmann::json::parse(request->args_json, nullptr, false);
  fuzz_check(!args.is_discarded(), "arguments are JSON text", request->args_json);
  fuzz_check(!message.contains("args") || args == message["args"], "arguments", text);

  // An error answer that is not a JSON string is passed on as it is.
  const auto reply = cvn::bridge::reply_for(request->name, {true, false, request->args_json});
  fuzz_check(!reply.ok, "error answer");
  return 0;
}
