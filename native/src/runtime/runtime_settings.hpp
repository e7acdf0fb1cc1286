#pragma once
// The commands that change the runtime manager's one user setting (runtime_settings_file.hpp).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/machine.hpp"
#include "runtime/runtime_settings_file.hpp"
#include "runtime/runtime_status.hpp"

namespace cvn {

namespace fs = std::filesystem;

inline constexpr std::string_view kRuntimeDirPickerTitle = "选择 Corvane 运行环境目录";

Result<void> save_settings(Machine& machine, const RuntimeSettings& settings);

// Folder picker; null (nullopt) when the user cancelled.
Result<std::optional<RuntimeStatus>> choose_runtime_dir(Machine& machine);
Result<std::optional<RuntimeStatus>> choose_runtime_dir(Machine& machine, const RuntimeEnvironment& env);

// Stores no custom directory (without reading the old file), then reports the status.
Result<RuntimeStatus> reset_runtime_dir(Machine& machine);
Result<RuntimeStatus> reset_runtime_dir(Machine& machine, const RuntimeEnvironment& env);

}  // namespace cvn
