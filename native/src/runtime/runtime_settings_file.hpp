#pragma once
// The one user setting of the runtime manager, a custom runtime base directory, kept in
// runtime-settings.json in the local-data directory: its value and its file format.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cvn {

struct RuntimeSettings {
  std::optional<std::filesystem::path> runtime_base_dir;
};

// The error is the JSON reader's description; the caller adds its own prefix.
Result<RuntimeSettings> parse_runtime_settings(std::string_view text);
// Two-space layout, no line feed after the closing brace. Fails for a path that is not UTF-8.
Result<std::string> serialize_runtime_settings(const RuntimeSettings& settings);

}  // namespace cvn
