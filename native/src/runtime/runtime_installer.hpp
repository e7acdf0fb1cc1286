#pragma once
// Installs the missing components that the offline bundle supplies (Node.js and the Codex CLI)
// into the runtime directory and writes the node and codex command shims.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/machine.hpp"
#include "runtime/runtime_archive.hpp"
#include "runtime/runtime_paths.hpp"
#include "runtime/runtime_status.hpp"

namespace cvn {

namespace fs = std::filesystem;

struct EnsureRuntimeResult {
  bool ready = true;
  bool installed = false;
  bool repaired = false;
  std::string runtime_base_dir;
  std::string runtime_dir;
  std::string bin_dir;
  std::optional<std::string> version;
  std::vector<RuntimeComponentStatus> components;
};

// How far an installation is: the step ("extract" while the archive is unpacked, "copy" while
// the components are copied into the runtime directory) and its bytes done and in all. Within
// one step `done` only grows and its last report has `done` equal to `total`.
struct InstallProgress {
  std::string_view step;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

inline constexpr std::string_view kExtractStep = "extract";
inline constexpr std::string_view kCopyStep = "copy";
// The error of an installation stopped through InstallOptions::cancel.
inline constexpr std::string_view kInstallCancelledText = "运行环境安装已取消";

struct InstallOptions {
  // Called on the installing thread after each block written; may be empty.
  std::function<void(const InstallProgress&)> progress;
  // Set from any thread to stop the installation between files and blocks: the partly
  // copied component and the unpacking directory are removed and the call fails with
  // kInstallCancelledText.
  const std::atomic<bool>* cancel = nullptr;
  std::uint64_t size_limit = kRuntimeSizeLimit;
};

// Succeeds only when node, git and codex are all installed afterwards.
Result<EnsureRuntimeResult> ensure_runtime_internal(Machine& machine, const InstallOptions& options = {});
Result<EnsureRuntimeResult> ensure_runtime_internal(Machine& machine, const RuntimeEnvironment& env,
                                                    const InstallOptions& options = {});

nlohmann::ordered_json to_json(const EnsureRuntimeResult& result);

// The pieces, exposed for their tests.
Result<void> copy_dir_all(const fs::path& source, const fs::path& target);
// The directory the archive is unpacked into: below the real path of the system's temporary
// directory (which may itself be reached through a link, as macOS's /var is).
fs::path temporary_unpack_dir(Machine& machine);
Result<void> copy_component_dirs(const fs::path& source_root, const fs::path& target_root,
                                 const std::vector<RuntimeComponent>& components);
Result<void> copy_runtime_metadata(const fs::path& source_root, const fs::path& target_root);
Result<void> write_or_remove_shim(const fs::path& path, bool write, const std::string& text,
                                  const std::string& name);

}  // namespace cvn
