/*
 * Builds the runtime status report. For each of the three table components it first looks on the
 * system command path (which -a, then a --version probe), then falls back to a complete managed
 * copy in the runtime directory. The resulting rows, the resolved paths, the optional manifest
 * version and a readiness message form a RuntimeStatus. to_json then serializes that status in a
 * fixed member order. Every probe goes through the machine's ProcessRunner with the environment's
 * probe time limit.
 */
#include "runtime/runtime_status.hpp"

#include "base/files.hpp"
#include "base/text.hpp"
#include "build_config.hpp"
#include "runtime/runtime_json.hpp"

namespace cvn {

namespace {

constexpr std::string_view kOnSystemPath = "系统 PATH 已安装";
constexpr std::string_view kInRuntimeDir = "客户端运行环境已安装";
constexpr std::string_view kRepairable = "可从安装包修复";
constexpr std::string_view kGitHint = "请先安装 Xcode Command Line Tools 或 Homebrew Git";
constexpr std::string_view kBundleLacksIt = "安装包缺少该组件";

// A working executable found on the system path: the path exactly as which printed it, and the
// first non-empty --version output, if any.
struct Found {
  std::string path;
  std::optional<std::string> version;
};

// Process output is raw bytes, so invalid UTF-8 is replaced before trimming; the result is always
// displayable text.
std::string stream_text(const std::string& bytes) { return trim_unicode_whitespace(utf8_lossy(bytes)); }

// Runs one program with an explicit PATH and the probe timeout. It returns nullopt when the run
// cannot be performed or does not succeed, so callers see only answers from programs that worked.
std::optional<ProcessOutcome> probe(ProcessRunner& processes, const std::string& program,
                                    std::vector<std::string> args, std::optional<std::string> path,
                                    const RuntimeEnvironment& env) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.path = std::move(path);
  spec.timeout = env.probe_limit;
  auto outcome = processes.run(spec);
  if (!outcome || !outcome->success()) return std::nullopt;
  return std::move(*outcome);
}

// Splits which output into candidate paths. Each line loses one trailing CR and its surrounding
// whitespace, and blank lines are dropped: "a\r\n\n b \n" gives {"a", "b"}.
std::vector<std::string> candidate_lines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = trim_unicode_whitespace(line);
    if (!line.empty()) lines.push_back(std::move(line));
    // A trailing line feed moves start past the end, which ends the loop without adding an empty
    // line.
    start = end + 1;
  }
  return lines;
}

// Every match of `which -a` along the lookup path, the first one that answers --version wins.
std::optional<Found> find_on_system_path(ProcessRunner& processes, std::string_view name,
                                         const RuntimeEnvironment& env) {
  // which searches the fixed directories plus the client's PATH, so system copies in either place
  // are listed.
  auto listed = probe(processes, "which", {"-a", std::string(name)}, command_lookup_path(env), env);
  if (!listed) return std::nullopt;
  for (const auto& candidate : candidate_lines(listed->out)) {
    // Run as the client itself would run it: with the client's own PATH.
    auto answered = probe(processes, candidate, {"--version"}, env.client_path, env);
    if (!answered) continue;
    Found found{candidate, std::nullopt};
    // Some programs print their version on standard error; a program that prints nothing still
    // counts as found, with no version.
    if (auto out = stream_text(answered->out); !out.empty()) {
      found.version = out;
    } else if (auto err = stream_text(answered->err); !err.empty()) {
      found.version = err;
    }
    return found;
  }
  return std::nullopt;
}

std::optional<std::string> probe_managed_copy(ProcessRunner& processes, std::string_view name,
                                              const fs::path& runtime_dir, const RuntimeEnvironment& env) {
  std::optional<ProcessOutcome> answered;
  if (name == "node") {
    answered = probe(processes, managed_node_path(runtime_dir).native(), {"--version"}, env.client_path, env);
  } else if (name == "codex") {
    auto node = managed_node_path(runtime_dir);
    std::string program = managed_copy_complete(runtime_dir, runtime_component("node")) ? node.native() : "node";
    std::string path = (runtime_dir / "node" / "bin").native() + ":" + std::string(env.fixed_lookup_dirs);
    if (env.client_path) path += ":" + *env.client_path;
    answered = probe(processes, program, {managed_codex_js_path(runtime_dir).native(), "--version"}, path, env);
  } else {
    answered = probe(processes, "git", {"--version"}, command_lookup_path(env), env);
  }
  if (!answered) return std::nullopt;
  // Only standard output is used here, so a copy that answers with nothing gives an empty string
  // rather than nullopt.
  return stream_text(answered->out);
}

// The bundle counts as supplying a component when its unpacked directory holds the executable.
// When only an archive is known, its presence alone is enough; the archive's contents are not
// checked. Git is never bundled.
bool bundle_supplies(const RuntimeComponent& component, const RuntimePaths& paths) {
  if (!component.supplied_by_bundle) return false;
  if (paths.bundle_dir && metadata_readable(*paths.bundle_dir / std::string(component.executable))) return true;
  return paths.bundle_archive.has_value();
}

}  // namespace

const std::vector<RuntimeComponent>& runtime_components() {
  // Fields: name, label, executable relative to the runtime directory, top directory used for the
  // completion marker, and whether the bundle supplies it.
  static const std::vector<RuntimeComponent> table = {
      {"node", "Node.js", "node/bin/node", "node", true},
      {"git", "Git", "git", "git", false},
      {"codex", "Codex CLI", "codex/node_modules/@openai/codex/bin/codex.js", "codex", true},
  };
  return table;
}

std::string command_lookup_path(const RuntimeEnvironment& env) {
  // With fixed directories "/usr/bin:/bin" and a set but empty client PATH, the result is
  // "/usr/bin:/bin:".
  std::string path = env.fixed_lookup_dirs;
  if (env.client_path) path += ":" + *env.client_path;
  return path;
}

fs::path managed_node_path(const fs::path& runtime_dir) { return runtime_dir / "node" / "bin" / "node"; }

fs::path managed_codex_js_path(const fs::path& runtime_dir) {
  return runtime_dir / "codex" / "node_modules" / "@openai" / "codex" / "bin" / "codex.js";
}

fs::path completion_marker_path(const fs::path& runtime_dir, const RuntimeComponent& component) {
  // For node this is runtime_dir/.cvn-complete-node.
  return runtime_dir / (".cvn-complete-" + std::string(component.top_dir));
}

bool managed_copy_complete(const fs::path& runtime_dir, const RuntimeComponent& component) {
  if (!metadata_readable(runtime_dir / std::string(component.executable))) return false;
  // Components the bundle does not supply (git) need only their executable; the others also need
  // the marker.
  return !component.supplied_by_bundle || metadata_readable(completion_marker_path(runtime_dir, component));
}

const RuntimeComponent& runtime_component(std::string_view name) {
  for (const auto& component : runtime_components()) {
    if (component.name == name) return component;
  }
  return runtime_components().front();  // only called with the table's own names
}

Result<RuntimeManifest> parse_manifest(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  auto parsed = parse_json_rejecting_duplicates(text);
  if (!parsed) return parsed.failure();
  const auto& root = *parsed;
  if (!root.is_object()) return fail("invalid type: expected a manifest object");
  auto version = root.find("version");
  if (version == root.end()) return fail("missing member \"version\"");
  if (!version->is_string()) return fail("invalid type for \"version\": expected a string");
  // version is required and must be a string; platform defaults to empty and, when present, must
  // also be a string.
  RuntimeManifest manifest{version->get<std::string>(), ""};
  if (auto platform = root.find("platform"); platform != root.end()) {
    if (!platform->is_string()) return fail("invalid type for \"platform\": expected a string");
    manifest.platform = platform->get<std::string>();
  }
  return manifest;
}

Result<RuntimeManifest> read_manifest(const fs::path& dir) {
  auto text = read_whole_file(dir / "manifest.json");
  // The read and parse errors get separate prefixes, so the message says which step failed.
  if (!text) return fail("读取 runtime manifest 失败: " + text.error());
  auto manifest = parse_manifest(*text);
  if (!manifest) return fail("解析 runtime manifest 失败: " + manifest.error());
  return manifest;
}

std::vector<RuntimeComponentStatus> component_rows(ProcessRunner& processes, const RuntimePaths& paths,
                                                   const RuntimeEnvironment& env) {
  std::vector<RuntimeComponentStatus> rows;
  for (const auto& component : runtime_components()) {
    RuntimeComponentStatus row;
    row.name = component.name;
    row.label = component.label;
    // This path is reported as required_path whenever the component is not found on the system
    // path.
    auto managed = paths.runtime_dir / std::string(component.executable);
    bool managed_present = managed_copy_complete(paths.runtime_dir, component);
    row.bundled = bundle_supplies(component, paths);
    // A working system copy takes precedence over a managed one, even a complete managed one,
    // which matches the order the shims' PATH uses.
    if (auto found = find_on_system_path(processes, component.name, env)) {
      row.installed = true;
      row.required_path = utf8_lossy(found->path);  // run by its bytes, shown as text
      row.version = found->version;
      row.detail = std::string(kOnSystemPath);
    } else if (managed_present) {
      row.installed = true;
      row.required_path = path_text(managed);
      row.version = probe_managed_copy(processes, component.name, paths.runtime_dir, env);
      row.detail = std::string(kInRuntimeDir);
    } else {
      row.installed = false;
      row.required_path = path_text(managed);
      // The detail for a missing component says, in order: it can be repaired from the bundle, Git
      // must be installed separately, or the bundle lacks it.
      if (row.bundled) {
        row.detail = std::string(kRepairable);
      } else if (component.name == "git") {
        row.detail = std::string(kGitHint);
      } else {
        row.detail = std::string(kBundleLacksIt);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string runtime_not_ready_message(const std::vector<RuntimeComponentStatus>& rows) {
  std::string list;
  for (const auto& row : rows) {
    if (row.installed) continue;
    if (!list.empty()) list += "、";
    // Missing labels are joined with the ideographic comma, and Git carries its installation hint;
    // with no missing rows the list is empty.
    list += row.name == "git" ? row.label + "（请安装 Xcode Command Line Tools 或 Homebrew Git）" : row.label;
  }
  return "运行环境未就绪：缺少 " + list + "。";
}

Result<RuntimeStatus> runtime_status(Machine& machine) {
  return runtime_status(machine, RuntimeEnvironment::of_this_process());
}

Result<RuntimeStatus> runtime_status(Machine& machine, const RuntimeEnvironment& env) {
  auto paths = runtime_paths(machine, env);
  if (!paths) return paths.failure();
  // A missing or invalid manifest is not an error; it only leaves status.version unset.
  auto manifest = read_manifest(paths->runtime_dir);

  RuntimeStatus status;
  status.platform = std::string(build::platform_tag);
  status.runtime_base_dir = path_text(paths->runtime_base_dir);
  status.default_runtime_base_dir = path_text(paths->default_runtime_base_dir);
  if (paths->custom_runtime_base_dir) status.custom_runtime_base_dir = path_text(*paths->custom_runtime_base_dir);
  status.runtime_dir = path_text(paths->runtime_dir);
  status.bin_dir = path_text(paths->bin_dir);
  // An unpacked bundle directory is reported in preference to an archive.
  if (paths->bundle_dir) {
    status.bundle_dir = path_text(*paths->bundle_dir);
  } else if (paths->bundle_archive) {
    status.bundle_dir = path_text(*paths->bundle_archive);
  }
  status.bundle_available = paths->bundle_dir || paths->bundle_archive;
  status.components = component_rows(machine.processes, *paths, env);
  status.ready = true;
  // ready holds only when every row is installed; path_configured simply mirrors it.
  for (const auto& row : status.components) status.ready = status.ready && row.installed;
  status.path_configured = status.ready;
  if (manifest) status.version = manifest->version;
  if (!status.ready) {
    // With no bundle, the message names the missing offline runtime for this platform instead of
    // listing components.
    status.message = status.bundle_available
                         ? runtime_not_ready_message(status.components)
                         : "安装包未包含离线 " + std::string(build::platform_tag) + " Node/Codex runtime。";
  }
  return status;
}

namespace {
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  // Absent values serialize as JSON null instead of being omitted, so every key is always present.
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}
}  // namespace

nlohmann::ordered_json to_json(const RuntimeComponentStatus& row) {
  // ordered_json keeps insertion order, so members appear in the order they are assigned here.
  nlohmann::ordered_json json;
  json["name"] = row.name;
  json["label"] = row.label;
  json["installed"] = row.installed;
  json["bundled"] = row.bundled;
  json["required_path"] = row.required_path;
  json["version"] = optional_text(row.version);
  json["detail"] = optional_text(row.detail);
  return json;
}

nlohmann::ordered_json to_json(const RuntimeStatus& status) {
  nlohmann::ordered_json json;
  json["platform"] = status.platform;
  json["runtime_base_dir"] = status.runtime_base_dir;
  json["default_runtime_base_dir"] = status.default_runtime_base_dir;
  json["custom_runtime_base_dir"] = optional_text(status.custom_runtime_base_dir);
  json["runtime_dir"] = status.runtime_dir;
  json["bin_dir"] = status.bin_dir;
  json["bundle_dir"] = optional_text(status.bundle_dir);
  json["bundle_available"] = status.bundle_available;
  json["ready"] = status.ready;
  json["path_configured"] = status.path_configured;
  json["version"] = optional_text(status.version);
  auto components = nlohmann::ordered_json::array();
  for (const auto& row : status.components) components.push_back(to_json(row));
  json["components"] = components;
  json["message"] = optional_text(status.message);
  return json;
}

}  // namespace cvn
