/*
 * Converts the runtime settings to and from their JSON text. Parsing is strict about the
 * document's shape: no byte-order mark, no duplicate members, and a root object whose
 * "runtime_base_dir" is a string, null or absent. Serializing writes the same single member back,
 * with null standing for no custom directory.
 */
#include "runtime/runtime_settings_file.hpp"

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "runtime/runtime_json.hpp"

namespace cvn {

Result<RuntimeSettings> parse_runtime_settings(std::string_view text) {
  // The JSON reader would skip a byte-order mark; this file's format has none.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return fail("expected value at line 1, column 1");
  // A repeated "runtime_base_dir" member fails here, so no later copy of the member can silently
  // override an earlier one.
  auto parsed = parse_json_rejecting_duplicates(text);
  if (!parsed) return parsed.failure();
  const auto& root = *parsed;
  if (!root.is_object()) return fail("invalid type: expected an object with member \"runtime_base_dir\"");
  RuntimeSettings settings;
  auto member = root.find("runtime_base_dir");
  // A missing member and an explicit null both give a settings value with no custom directory, not
  // an error.
  if (member == root.end() || member->is_null()) return settings;
  if (!member->is_string()) return fail("invalid type for \"runtime_base_dir\": expected a string or null");
  settings.runtime_base_dir = std::filesystem::path(member->get<std::string>());
  return settings;
}

Result<std::string> serialize_runtime_settings(const RuntimeSettings& settings) {
  std::string value = "null";
  if (settings.runtime_base_dir) {
    try {
      // The path's native bytes are encoded as a JSON string; bytes that are not valid UTF-8 make
      // dump throw, which becomes the failure below.
      value = nlohmann::json(settings.runtime_base_dir->native()).dump();
    } catch (const nlohmann::json::exception& e) {
      return fail(json_error_description(e));
    }
  }
  // With no directory this yields "{\n  \"runtime_base_dir\": null\n}".
  return "{\n  \"runtime_base_dir\": " + value + "\n}";
}

}  // namespace cvn
