#pragma once
// How JSON values and JSON library failures are described in error texts.
#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cvn {

// The description of a value found where another type was expected: "null",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);
std::string describe_json_string(std::string_view text);

// The library's message without its "[json.exception.kind.N] " prefix.
std::string json_error_description(const std::exception& error);

// 1-based line and column of the byte at 1-based `position` (the last byte read) in `text`.
std::string line_column_text(std::string_view text, std::size_t position);

}  // namespace cvn
