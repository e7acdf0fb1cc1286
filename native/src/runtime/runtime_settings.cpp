#include "runtime/runtime_settings.hpp"

#include <nlohmann/json.hpp>

#include "main/json_text.hpp"
#include "runtime/runtime_files.hpp"
#include "runtime/runtime_json.hpp"
#include "runtime/runtime_paths.hpp"

namespace cvn {

using namespace runtime_io;

Result<RuntimeSettings> parse_runtime_settings(std::string_view text) {
  // The JSON reader would skip a byte-order mark; this file's format has none.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return fail("expected value at line 1, column 1");
  auto parsed = parse_json_rejecting_duplicates(text);
  if (!parsed) return parsed.failure();
  const auto& root = *parsed;
  if (!root.is_object()) return fail("invalid type: expected an object with member \"runtime_base_dir\"");
  RuntimeSettings settings;
  auto member = root.find("runtime_base_dir");
  if (member == root.end() || member->is_null()) return settings;
  if (!member->is_string()) return fail("invalid type for \"runtime_base_dir\": expected a string or null");
  settings.runtime_base_dir = fs::path(member->get<std::string>());
  return settings;
}

Result<std::string> serialize_runtime_settings(const RuntimeSettings& settings) {
  std::string value = "null";
  if (settings.runtime_base_dir) {
    try {
      value = nlohmann::json(settings.runtime_base_dir->native()).dump();
    } catch (const nlohmann::json::exception& e) {
      return fail(json_error_description(e));
    }
  }
  return "{\n  \"runtime_base_dir\": " + value + "\n}";
}

Result<void> save_settings(Machine& machine, const RuntimeSettings& settings) {
  auto path = settings_path(machine);
  if (!path) return path.failure();
  if (path->has_parent_path()) {
    std::error_code error;
    fs::create_directories(path->parent_path(), error);
    if (error) return fail("创建设置目录失败: " + os_error_text(error));
  }
  auto text = serialize_runtime_settings(settings);
  if (!text) return text.failure();
  if (auto written = write_whole_file(*path, *text); !written) {
    return fail("保存运行环境设置失败: " + written.error());
  }
  return ok();
}

Result<std::optional<RuntimeStatus>> choose_runtime_dir(Machine& machine) {
  return choose_runtime_dir(machine, RuntimeEnvironment::of_this_process());
}

Result<std::optional<RuntimeStatus>> choose_runtime_dir(Machine& machine, const RuntimeEnvironment& env) {
  auto before = runtime_paths(machine, env);
  if (!before) return before.failure();
  auto chosen = machine.app.pick_folder(std::string(kRuntimeDirPickerTitle), before->runtime_base_dir);
  if (!chosen) return std::optional<RuntimeStatus>();
  if (!chosen->is_absolute()) return fail("运行环境目录必须是绝对路径。");
  if (auto problem = run_write_test(*chosen)) {
    return fail((problem->directory_created ? "运行环境目录不可写: " : "创建运行环境目录失败: ") + problem->error);
  }
  auto after = runtime_paths(machine, env);
  if (!after) return after.failure();
  RuntimeSettings settings;
  // Choosing the default itself stores nothing, so the setting keeps following the default.
  if (normalize_path_text(*chosen) != normalize_path_text(after->default_runtime_base_dir)) {
    settings.runtime_base_dir = *chosen;
  }
  if (auto saved = save_settings(machine, settings); !saved) return saved.failure();
  auto status = runtime_status(machine, env);
  if (!status) return status.failure();
  return std::optional<RuntimeStatus>(std::move(*status));
}

Result<RuntimeStatus> reset_runtime_dir(Machine& machine) {
  return reset_runtime_dir(machine, RuntimeEnvironment::of_this_process());
}

Result<RuntimeStatus> reset_runtime_dir(Machine& machine, const RuntimeEnvironment& env) {
  if (auto saved = save_settings(machine, RuntimeSettings{}); !saved) return saved.failure();
  return runtime_status(machine, env);
}

}  // namespace cvn
