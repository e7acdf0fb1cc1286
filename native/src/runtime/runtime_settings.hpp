#pragma once
// The one user setting of the runtime manager, a custom runtime base directory, kept in
// runtime-settings.json in the local-data directory; and the two commands that change it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "main/result.hpp"
#include "platform/machine.hpp"
#include "runtime/runtime_status.hpp"

namespace cvn {

namespace fs = std::filesystem;

struct RuntimeSettings {
  std::optional<fs::path> runtime_base_dir;
};

inline constexpr std::string_view kRuntimeDirPickerTitle = "选择 Corvane 运行环境目录";

// The error is the JSON reader's description; the caller adds its own prefix.
Result<RuntimeSettings> parse_runtime_settings(std::string_view text);
// Two-space layout, no line feed after the closing brace. Fails for a path that is not UTF-8.
Result<std::string> serialize_runtime_settings(const RuntimeSettings& settings);

Result<void> save_settings(Machine& machine, const RuntimeSettings& settings);

// Folder picker; null (nullopt) when the user cancelled.
Result<std::optional<RuntimeStatus>> choose_runtime_dir(Machine& machine);
Result<std::optional<RuntimeStatus>> choose_runtime_dir(Machine& machine, const RuntimeEnvironment& env);

// Stores no custom directory (without reading the old file), then reports the status.
Result<RuntimeStatus> reset_runtime_dir(Machine& machine);
Result<RuntimeStatus> reset_runtime_dir(Machine& machine, const RuntimeEnvironment& env);

}  // namespace cvn
