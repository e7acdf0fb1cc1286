#pragma once
// Where the runtime lives: the base directory (default or the user's choice), the installed
// components, the command shims and the offline bundle shipped with the application.
// Everything is resolved afresh on each call; nothing is cached.
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/machine.hpp"
#include "runtime/runtime_environment.hpp"

namespace cvn {

namespace fs = std::filesystem;

struct RuntimePaths {
  fs::path default_runtime_base_dir;
  fs::path runtime_base_dir;
  // Exactly as stored in the settings file; absent when none is set.
  std::optional<fs::path> custom_runtime_base_dir;
  fs::path runtime_dir;  // {base}/{platform tag}/current
  fs::path bin_dir;      // {base}/bin
  std::optional<fs::path> bundle_dir;
  std::optional<fs::path> bundle_archive;
};

// Side effect: creates "runtime" beside the executable when it can, to test that it is writable.
Result<RuntimePaths> runtime_paths(Machine& machine);
Result<RuntimePaths> runtime_paths(Machine& machine, const RuntimeEnvironment& env);

// The local-data directory joined with "runtime-settings.json".
Result<fs::path> settings_path(Machine& machine);

// Creates the directory with all missing parents, writes "ok" to a test file inside it and
// removes that file again (a failed removal is ignored). nullopt when the directory is usable.
struct WriteTestFailure {
  bool directory_created = false;  // false: creating failed; true: writing the test file failed
  std::string error;               // the system's description
};
std::optional<WriteTestFailure> run_write_test(const fs::path& dir);

// A text used only to compare two paths: trailing separators dropped, ASCII letters lower-cased.
std::string normalize_path_text(const fs::path& path);

}  // namespace cvn
