/*
 * Saves and changes the user's choice of runtime base directory. choose_runtime_dir opens a folder
 * picker, refuses relative paths and folders that fail the write test, and stores the choice only
 * when it differs from the default. It then returns the status as resolved afresh.
 * reset_runtime_dir saves empty settings, which brings back the default. save_settings creates the
 * settings directory and replaces the settings file.
 */
#include "runtime/runtime_settings.hpp"

#include "base/files.hpp"
#include "runtime/runtime_paths.hpp"

namespace cvn {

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
  // The file is replaced as a whole rather than written in place.
  if (auto written = replace_file(*path, *text, std::nullopt); !written) {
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
  // A cancelled picker is a success with no status.
  if (!chosen) return std::optional<RuntimeStatus>();
  if (!chosen->is_absolute()) return fail("运行环境目录必须是绝对路径。");
  // The chosen folder is created if needed, and must take a written file before anything is saved.
  if (auto problem = run_write_test(*chosen)) {
    return fail((problem->directory_created ? "运行环境目录不可写: " : "创建运行环境目录失败: ") + problem->error);
  }
  // Paths are resolved again after the write test, and the default is compared from this second
  // pass.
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
  // Empty settings mean no custom base, so the default applies again.
  if (auto saved = save_settings(machine, RuntimeSettings{}); !saved) return saved.failure();
  return runtime_status(machine, env);
}

}  // namespace cvn
