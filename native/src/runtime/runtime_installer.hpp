#pragma once
// Installs the missing components that the offline bundle supplies (Node.js and the Codex CLI)
// into the runtime directory and writes the node and codex command shims.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/machine.hpp"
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

// Succeeds only when node, git and codex are all installed afterwards.
Result<EnsureRuntimeResult> ensure_runtime_internal(Machine& machine);
Result<EnsureRuntimeResult> ensure_runtime_internal(Machine& machine, const RuntimeEnvironment& env);

nlohmann::ordered_json to_json(const EnsureRuntimeResult& result);

// The pieces, exposed for their tests.
Result<void> copy_dir_all(const fs::path& source, const fs::path& target);
Result<void> copy_component_dirs(const fs::path& source_root, const fs::path& target_root,
                                 const std::vector<RuntimeComponent>& components);
Result<void> copy_runtime_metadata(const fs::path& source_root, const fs::path& target_root);
Result<void> write_or_remove_shim(const fs::path& path, bool write, const std::string& text,
                                  const std::string& name);

}  // namespace cvn
