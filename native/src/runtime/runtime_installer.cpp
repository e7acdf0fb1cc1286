#include "runtime/runtime_installer.hpp"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"
#include "build_config.hpp"
#include "runtime/runtime_archive.hpp"
#include "runtime/runtime_shims.hpp"

namespace cvn {

namespace {

// Existence without following a final symbolic link, for things about to be removed.
bool entry_present(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

Result<void> copy_one_file(const fs::path& source, const fs::path& target) {
  std::error_code error;
  auto failed = [&] { return fail("复制 runtime 文件失败: " + os_error_text(error)); };
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
  if (error) return failed();
  // Replacing an existing file keeps that file's mode; the source's bits are what count.
  auto permissions = fs::status(source, error).permissions();
  if (error) return failed();
  fs::permissions(target, permissions, fs::perm_options::replace, error);
  if (error) return failed();
  return ok();
}

fs::path temporary_unpack_dir(Machine& machine) {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) base = "/tmp";
  auto since_epoch = machine.clock.now().time_since_epoch();
  long long millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  if (millis < 0) millis = 0;
  return base / ("cvn-runtime-" + std::to_string(::getpid()) + "-" + std::to_string(millis));
}

Result<void> copy_from_source(const fs::path& source, const RuntimePaths& paths,
                              const std::vector<RuntimeComponent>& components) {
  if (auto copied = copy_component_dirs(source, paths.runtime_dir, components); !copied) return copied;
  return copy_runtime_metadata(source, paths.runtime_dir);
}

Result<void> unpack_and_copy(const fs::path& archive, const fs::path& temp, const RuntimePaths& paths,
                             const std::vector<RuntimeComponent>& components) {
  if (auto problem = unpack_zip(archive, temp)) {
    return fail((problem->started ? "解压内置运行环境退出状态异常: " : "解压内置运行环境失败: ") +
                problem->description);
  }
  return copy_from_source(temp, paths, components);
}

Result<void> install_from_archive(Machine& machine, const RuntimePaths& paths,
                                  const std::vector<RuntimeComponent>& components) {
  auto temp = temporary_unpack_dir(machine);
  std::error_code error;
  if (entry_present(temp)) {
    fs::remove_all(temp, error);
    if (error) return fail("清理临时 runtime 目录失败: " + os_error_text(error));
  }
  fs::create_directories(temp, error);
  if (error) return fail("创建临时 runtime 目录失败: " + os_error_text(error));
  auto outcome = unpack_and_copy(*paths.bundle_archive, temp, paths, components);
  fs::remove_all(temp, error);  // also after a failure; a leftover is only clutter
  return outcome;
}

Result<void> install_runtime_components(Machine& machine, const RuntimePaths& paths,
                                        const std::vector<RuntimeComponent>& components) {
  if (!paths.bundle_dir && !paths.bundle_archive) {
    return fail("安装包没有内置运行环境。请先生成 " + std::string(build::platform_tag) + " runtime 后重新打包。");
  }
  std::error_code error;
  fs::create_directories(paths.runtime_dir, error);
  if (error) return fail("创建运行环境目录失败: " + os_error_text(error));
  if (paths.bundle_dir) return copy_from_source(*paths.bundle_dir, paths, components);
  return install_from_archive(machine, paths, components);
}

}  // namespace

Result<void> copy_dir_all(const fs::path& source, const fs::path& target) {
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return fail("创建目录失败: " + os_error_text(error));
  fs::directory_iterator it(source, error);
  if (error) return fail("读取目录失败: " + os_error_text(error));
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail("读取目录项失败: " + os_error_text(error));
    auto type = it->symlink_status(error);
    if (error) return fail("读取文件类型失败: " + os_error_text(error));
    auto destination = target / it->path().filename();
    if (fs::is_directory(type)) {
      if (auto copied = copy_dir_all(it->path(), destination); !copied) return copied;
    } else if (auto copied = copy_one_file(it->path(), destination); !copied) {
      return copied;
    }
  }
  if (error) return fail("读取目录项失败: " + os_error_text(error));
  return ok();
}

Result<void> copy_component_dirs(const fs::path& source_root, const fs::path& target_root,
                                 const std::vector<RuntimeComponent>& components) {
  for (const auto& component : components) {
    auto source = source_root / std::string(component.top_dir);
    auto target = target_root / std::string(component.top_dir);
    if (!metadata_readable(source)) return fail("内置 runtime 缺少组件: " + std::string(component.label));
    if (entry_present(target)) {
      std::error_code error;
      fs::remove_all(target, error);
      if (error) return fail("清理旧组件失败: " + os_error_text(error));
    }
    if (auto copied = copy_dir_all(source, target); !copied) return copied;
  }
  return ok();
}

Result<void> copy_runtime_metadata(const fs::path& source_root, const fs::path& target_root) {
  for (const char* name : {"manifest.json", "README.md"}) {
    auto source = source_root / name;
    if (!metadata_readable(source)) continue;
    std::error_code error;
    fs::copy_file(source, target_root / name, fs::copy_options::overwrite_existing, error);
    if (error) return fail("复制 runtime 元数据失败: " + os_error_text(error));
  }
  return ok();
}

Result<void> write_or_remove_shim(const fs::path& path, bool write, const std::string& text,
                                  const std::string& name) {
  std::error_code error;
  if (!write) {
    if (!entry_present(path)) return ok();
    fs::remove(path, error);
    if (error) return fail("清理 " + name + " 命令入口失败: " + os_error_text(error));
    return ok();
  }
  if (auto written = write_whole_file(path, text); !written) {
    return fail("写入 " + name + " 命令入口失败: " + written.error());
  }
  (void)fs::status(path, error);
  if (error) return fail("设置 " + name + " 命令入口权限失败: 读取命令入口权限失败: " + os_error_text(error));
  fs::permissions(path, static_cast<fs::perms>(0755), fs::perm_options::replace, error);
  if (error) return fail("设置 " + name + " 命令入口权限失败: 写入命令入口权限失败: " + os_error_text(error));
  return ok();
}

Result<EnsureRuntimeResult> ensure_runtime_internal(Machine& machine) {
  return ensure_runtime_internal(machine, RuntimeEnvironment::of_this_process());
}

Result<EnsureRuntimeResult> ensure_runtime_internal(Machine& machine, const RuntimeEnvironment& env) {
  auto paths = runtime_paths(machine, env);
  if (!paths) return paths.failure();

  auto before = component_rows(machine.processes, *paths, env);
  std::vector<RuntimeComponent> to_install;
  for (const auto& component : runtime_components()) {
    if (!component.supplied_by_bundle) continue;
    bool installed = false;
    for (const auto& row : before) {
      if (row.name == component.name) installed = row.installed;
    }
    if (!installed) to_install.push_back(component);
  }
  if (!to_install.empty()) {
    if (auto done = install_runtime_components(machine, *paths, to_install); !done) return done.failure();
  }

  // Checked on every call: a runtime built for another platform must never be run.
  std::optional<RuntimeManifest> manifest;
  if (auto read = read_manifest(paths->runtime_dir)) manifest = *read;
  if (manifest && !manifest->platform.empty() && manifest->platform != build::platform_tag) {
    return fail("运行环境平台不匹配：需要 " + std::string(build::platform_tag) + "，安装后是 " + manifest->platform);
  }

  auto after = component_rows(machine.processes, *paths, env);
  std::error_code error;
  fs::create_directories(paths->bin_dir, error);
  if (error) return fail("创建命令入口目录失败: " + os_error_text(error));

  bool has_node = metadata_readable(managed_node_path(paths->runtime_dir));
  bool has_codex = metadata_readable(managed_codex_js_path(paths->runtime_dir));
  if (auto r = write_or_remove_shim(paths->bin_dir / "node", has_node, node_shim_text(paths->runtime_dir), "node"); !r) {
    return r.failure();
  }
  if (auto r = write_or_remove_shim(paths->bin_dir / "codex", has_codex, codex_shim_text(paths->runtime_dir), "codex");
      !r) {
    return r.failure();
  }
  if (auto r = write_or_remove_shim(paths->bin_dir / "git", false, "", "git"); !r) return r.failure();

  for (const auto& row : after) {
    if (!row.installed) return fail(runtime_not_ready_message(after));
  }

  EnsureRuntimeResult result;
  result.ready = true;
  result.installed = !to_install.empty();
  result.repaired = false;
  result.runtime_base_dir = path_text(paths->runtime_base_dir);
  result.runtime_dir = path_text(paths->runtime_dir);
  result.bin_dir = path_text(paths->bin_dir);
  if (manifest) result.version = manifest->version;
  result.components = std::move(after);
  return result;
}

nlohmann::ordered_json to_json(const EnsureRuntimeResult& result) {
  nlohmann::ordered_json json;
  json["ready"] = result.ready;
  json["installed"] = result.installed;
  json["repaired"] = result.repaired;
  json["runtime_base_dir"] = result.runtime_base_dir;
  json["runtime_dir"] = result.runtime_dir;
  json["bin_dir"] = result.bin_dir;
  json["version"] = result.version ? nlohmann::ordered_json(*result.version) : nlohmann::ordered_json(nullptr);
  auto components = nlohmann::ordered_json::array();
  for (const auto& row : result.components) components.push_back(to_json(row));
  json["components"] = components;
  return json;
}

}  // namespace cvn
