#pragma once
// Taking a command's arguments out of the page's argument object, with the page-facing texts
// for a missing key, a value of the wrong type and a bytes payload.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace cvn {

struct CommandArgs {
  std::string command;
  // The argument object; null when the page sent something that is not an object (then every
  // key counts as missing).
  nlohmann::json object;
  bool bytes_payload = false;

  // Unparsable text and non-object values are read as an object without members.
  static CommandArgs parse(std::string command, const std::string& args_json, bool bytes_payload);

  // Present as a JSON string (empty included); missing, null and other types are errors.
  Result<std::string> required_text(std::string_view key) const;
  // Missing or null: nullopt. A string passes unchanged; other types are errors.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  // Missing or null: nullopt. Other types than true/false are errors.
  Result<std::optional<bool>> optional_boolean(std::string_view key) const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  Failure missing(std::string_view key) const;
  Failure bytes(std::string_view key) const;
  Failure invalid_type(std::string_view key, const nlohmann::json& found, std::string_view expected) const;
};

}  // namespace cvn
