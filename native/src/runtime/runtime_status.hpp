#pragma once
// Whether Node.js, Git and the Codex CLI can run: looked up on the system's command search
// path first, then in the client's runtime directory, each probed with --version.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/machine.hpp"
#include "runtime/runtime_paths.hpp"

namespace cvn {

namespace fs = std::filesystem;

struct RuntimeComponent {
  std::string_view name;
  std::string_view label;
  std::string_view executable;  // relative to the runtime directory, '/'-separated
  std::string_view top_dir;
  bool supplied_by_bundle;
};

// node, git, codex: every list of components follows this order.
const std::vector<RuntimeComponent>& runtime_components();

struct RuntimeComponentStatus {
  std::string name;
  std::string label;
  bool installed = false;
  bool bundled = false;
  std::string required_path;
  std::optional<std::string> version;
  std::optional<std::string> detail;
};

struct RuntimeStatus {
  std::string platform;
  std::string runtime_base_dir;
  std::string default_runtime_base_dir;
  std::optional<std::string> custom_runtime_base_dir;
  std::string runtime_dir;
  std::string bin_dir;
  std::optional<std::string> bundle_dir;
  bool bundle_available = false;
  bool ready = false;
  bool path_configured = false;
  std::optional<std::string> version;
  std::vector<RuntimeComponentStatus> components;
  std::optional<std::string> message;
};

struct RuntimeManifest {
  std::string version;
  std::string platform;  // empty when the file names none
};

// The fixed directories, then ":" and the client's PATH when it is set (even when empty).
std::string command_lookup_path(const RuntimeEnvironment& env);

fs::path managed_node_path(const fs::path& runtime_dir);
fs::path managed_codex_js_path(const fs::path& runtime_dir);

// The installer writes a component's marker into the runtime directory last, after the
// component and the metadata were copied whole. A copy without its marker was cut short (a
// kill, a full disk, a cancel) and counts as missing, so the next installation repairs it.
fs::path completion_marker_path(const fs::path& runtime_dir, const RuntimeComponent& component);
// The component's executable is in the runtime directory and, for the components the bundle
// supplies, its installation finished.
bool managed_copy_complete(const fs::path& runtime_dir, const RuntimeComponent& component);
const RuntimeComponent& runtime_component(std::string_view name);

Result<RuntimeManifest> read_manifest(const fs::path& dir);
// The manifest text as read from disk (byte-order marks at the start are skipped).
Result<RuntimeManifest> parse_manifest(std::string_view text);

// The three rows in table order. Never fails.
std::vector<RuntimeComponentStatus> component_rows(ProcessRunner& processes, const RuntimePaths& paths,
                                                   const RuntimeEnvironment& env);

// Only meaningful when some row is not installed.
std::string runtime_not_ready_message(const std::vector<RuntimeComponentStatus>& rows);

Result<RuntimeStatus> runtime_status(Machine& machine);
Result<RuntimeStatus> runtime_status(Machine& machine, const RuntimeEnvironment& env);

nlohmann::ordered_json to_json(const RuntimeComponentStatus& row);
nlohmann::ordered_json to_json(const RuntimeStatus& status);

}  // namespace cvn
