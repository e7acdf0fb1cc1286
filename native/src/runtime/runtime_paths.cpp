/*
 * Resolves where the runtime lives on each call and returns it as RuntimePaths. The default base
 * is the "runtime" directory in local data, or the one beside the executable when a write test
 * there succeeds. A base saved in the settings file replaces the default. The install directory
 * and the shim directory hang off that base. The bundle directory and the platform's ZIP archive
 * are each looked for under the resource directory first, then under the build source tree.
 */
#include "runtime/runtime_paths.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"
#include "build_config.hpp"
#include "runtime/runtime_settings_file.hpp"

namespace cvn {

namespace {

constexpr const char* kWriteTestFile = ".cvn-runtime-write-test";

std::string local_data_failure(const std::string& error) { return "定位本机数据目录失败: " + error; }

// Example: a base of /app gives /app/resources/runtime.
fs::path bundle_root(const fs::path& base) { return base / "resources" / "runtime"; }

std::string archive_name() { return std::string(build::platform_tag) + ".zip"; }

// The shipped bundle is looked for in the resource directory first, then in the source tree.
std::vector<fs::path> bundle_roots(Machine& machine, const RuntimeEnvironment& env) {
  std::vector<fs::path> roots;
  if (auto resources = machine.app.resource_dir()) roots.push_back(bundle_root(*resources));
  // An empty source directory adds no second place to look.
  if (!env.build_source_dir.empty()) roots.push_back(bundle_root(env.build_source_dir));
  return roots;
}

}  // namespace

std::optional<WriteTestFailure> run_write_test(const fs::path& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return WriteTestFailure{false, os_error_text(error)};
  auto probe = dir / kWriteTestFile;
  if (auto written = write_whole_file(probe, "ok"); !written) return WriteTestFailure{true, written.error()};
  // The removal error is ignored; the test counts as passed once writing succeeded.
  fs::remove(probe, error);  // a leftover test file does no harm
  return std::nullopt;
}

std::string normalize_path_text(const fs::path& path) {
  std::string text = path_text(path);
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

Result<fs::path> settings_path(Machine& machine) {
  auto local = machine.app.local_data_dir();
  if (!local) return fail(local_data_failure(local.error()));
  return *local / "runtime-settings.json";
}

RuntimeEnvironment RuntimeEnvironment::of_this_process() {
  RuntimeEnvironment env;
  env.fixed_lookup_dirs = std::string(kFixedLookupDirs);
  // An unset PATH leaves client_path empty, which is not the same as an empty string.
  if (const char* path = std::getenv("PATH")) env.client_path = path;
  env.build_source_dir = fs::path(std::string(build::source_dir));
  return env;
}

Result<RuntimePaths> runtime_paths(Machine& machine) {
  return runtime_paths(machine, RuntimeEnvironment::of_this_process());
}

Result<RuntimePaths> runtime_paths(Machine& machine, const RuntimeEnvironment& env) {
  auto local = machine.app.local_data_dir();
  if (!local) return fail(local_data_failure(local.error()));
  RuntimePaths paths;
  paths.default_runtime_base_dir = *local / "runtime";

  // A copy of the application in a writable place keeps its runtime beside the executable.
  if (auto exe = machine.app.executable_path(); exe && exe->has_parent_path()) {
    auto beside = exe->parent_path() / "runtime";
    // nullopt means the write test passed, and only then does the directory beside the executable
    // become the default.
    if (!run_write_test(beside)) paths.default_runtime_base_dir = beside;
  }

  auto settings_file = settings_path(machine);
  if (!settings_file) return settings_file.failure();
  // Without a settings file the default base is used. A file that exists but cannot be read or
  // parsed fails the whole call.
  if (metadata_readable(*settings_file)) {
    auto text = read_whole_file(*settings_file);
    if (!text) return fail("读取运行环境设置失败: " + text.error());
    // The file is read as text: bytes that are not UTF-8 fail the reading, not the parsing.
    if (!is_valid_utf8(*text)) return fail("读取运行环境设置失败: stream did not contain valid UTF-8");
    auto settings = parse_runtime_settings(*text);
    if (!settings) return fail("解析运行环境设置失败: " + settings.error());
    paths.custom_runtime_base_dir = settings->runtime_base_dir;
  }

  paths.runtime_base_dir = paths.custom_runtime_base_dir.value_or(paths.default_runtime_base_dir);
  // Example: base /data/runtime with platform tag T gives /data/runtime/T/current, and shims go in
  // /data/runtime/bin.
  paths.runtime_dir = paths.runtime_base_dir / std::string(build::platform_tag) / "current";
  paths.bin_dir = paths.runtime_base_dir / "bin";

  for (const auto& root : bundle_roots(machine, env)) {
    auto candidate = root / std::string(build::platform_tag);
    // A bundle directory counts only when its manifest.json is there.
    if (metadata_readable(candidate / "manifest.json")) {
      paths.bundle_dir = candidate;
      break;
    }
  }
  // The resource directory is asked for afresh here, as the archive is a lookup of its own.
  for (const auto& root : bundle_roots(machine, env)) {
    if (metadata_readable(root / archive_name())) {
      paths.bundle_archive = root / archive_name();
      break;
    }
  }
  return paths;
}

}  // namespace cvn
