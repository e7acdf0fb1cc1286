/*
 * Builds a command's argument view from the page's JSON text and reads typed values from it,
 * producing the page-facing texts for a bytes payload, a missing key and a wrong type. parse comes
 * first; each reader then checks bytes_payload before looking up the key, so a bytes payload fails
 * every read, optional keys included. Absence is the only difference between required and optional
 * reads: required_text fails where the optional readers return nullopt.
 */
#include "app/command_args.hpp"

#include "base/json_text.hpp"

namespace cvn {

CommandArgs CommandArgs::parse(std::string command, const std::string& args_json, bool bytes_payload) {
  // object starts as JSON null, and with a bytes payload the text is never parsed.
  CommandArgs args{std::move(command), nullptr, bytes_payload};
  if (!bytes_payload) {
    nlohmann::json parsed = nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
    // Unparsable or non-object text leaves object null, so find returns nullptr for every key.
    if (parsed.is_object()) args.object = std::move(parsed);
  }
  return args;
}

const nlohmann::json* CommandArgs::find(std::string_view key) const {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

Failure CommandArgs::missing(std::string_view key) const {
  // Example: missing("email") for save_session gives "invalid args `email` for command
  // `save_session`: command save_session missing required key email".
  return fail("invalid args `" + std::string(key) + "` for command `" + command + "`: command " + command +
              " missing required key " + std::string(key));
}

Failure CommandArgs::bytes(std::string_view key) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command + "`: command " + command +
              " expected a value for key " + std::string(key) + " but the IPC call used a bytes payload");
}

Failure CommandArgs::invalid_type(std::string_view key, const nlohmann::json& found,
                                  std::string_view expected) const {
  // describe_json_value supplies the wording for the value actually found.
  return fail("invalid args `" + std::string(key) + "` for command `" + command +
              "`: invalid type: " + describe_json_value(found) + ", expected " + std::string(expected));
}

Result<std::string> CommandArgs::required_text(std::string_view key) const {
  if (bytes_payload) return bytes(key);
  const nlohmann::json* value = find(key);
  // An explicit null is not missing here: it falls through to the type check and reports a wrong
  // type.
  if (value == nullptr) return missing(key);
  if (!value->is_string()) return invalid_type(key, *value, "a string");
  return value->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  if (bytes_payload) return bytes(key);
  const nlohmann::json* value = find(key);
  // Unlike required_text, null counts the same as absent here.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return invalid_type(key, *value, "a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::optional<bool>> CommandArgs::optional_boolean(std::string_view key) const {
  if (bytes_payload) return bytes(key);
  const nlohmann::json* value = find(key);
  if (value == nullptr || value->is_null()) return std::optional<bool>();
  if (!value->is_boolean()) return invalid_type(key, *value, "a boolean");
  return std::optional<bool>(value->get<bool>());
}

}  // namespace cvn
