#pragma once
// Reader for the flat records this client decodes from JSON text (the stored session, the
// provider configuration): an object whose known members are strings or null.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cvn {

struct TextRecordShape {
  std::string_view type_name;              // named in type errors: "expected struct {type_name}"
  std::vector<std::string_view> required;  // must be present as strings
  std::vector<std::string_view> optional;  // may be missing, null or a string
};

// Known members as read; nullopt for an optional member given as null. Unknown members are
// ignored, a member given twice is a fault, only white space may follow the object, and a leading
// byte-order mark is a fault ("expected value at line 1 column 1"). Faults
// are described with the line and column where the reader stopped.
using TextRecord = std::map<std::string, std::optional<std::string>, std::less<>>;
Result<TextRecord> read_text_record(std::string_view text, const TextRecordShape& shape);

}  // namespace cvn
