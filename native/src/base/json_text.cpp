/*
 * Turns JSON values and JSON library exceptions into the wording that error texts use, and
 * converts a 1-based byte position into "line L column C" text. describe_json_value hands strings
 * to describe_json_string, so a string is quoted and escaped the same way wherever it appears.
 */
#include "base/json_text.hpp"

#include <cstdio>

namespace cvn {

std::string describe_json_string(std::string_view text) {
  std::string out = "string \"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escaped[12];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string: return describe_json_string(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::binary: return "byte array";
    // A discarded value falls out of the switch and is described as "unit value".
    case nlohmann::json::value_t::discarded: break;
  }
  return "unit value";
}

std::string json_error_description(const std::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    // Everything up to and including the first "] " is dropped. Text without the library prefix,
    // or with no closing "] ", comes back unchanged.
    if (const auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

std::string line_column_text(std::string_view text, std::size_t position) {
  std::size_t line = 1;
  std::size_t line_start = 0;  // index of the first byte of the current line
  const std::size_t last = position == 0 ? 0 : position - 1;
  for (std::size_t i = 0; i < last && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // Position 0 (nothing read) gives column 0.
  const std::size_t column = position == 0 ? 0 : position - line_start;
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace cvn
