#pragma once
// JSON reading for the runtime's own files: like the usual reader, but a member given twice
// in one object is an error rather than silently taking the last value.
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace cvn {

// The error is the reader's description of the failure.
Result<nlohmann::json> parse_json_rejecting_duplicates(std::string_view text);

}  // namespace cvn
