/*
 * Installs the runtime components the bundle supplies that are not yet installed, then writes or
 * removes the node, codex and git command shims. Files come either straight from a bundle
 * directory or from the ZIP archive, which is unpacked into a fresh temporary directory and copied
 * from there. Either way the work ends in copy_from_source, which copies each component tree, then
 * the metadata files, then writes the completion markers. One CopyMeter carries the byte count,
 * the progress callback and the cancel flag through a whole copy. A cancel travels up as an
 * ordinary failure whose text is kInstallCancelledText, and is_cancel picks it out by that text.
 */
#include "runtime/runtime_installer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  // The final link is not followed, so a dangling link counts as present and can still be removed.
  // A status that cannot be read counts as absent.
  return fs::exists(fs::symlink_status(path, error));
}

// 1 MiB per read and per progress report.
constexpr size_t kCopyChunk = size_t{1} << 20;

// Counts the bytes copied in the copy step, reports them, and answers whether to stop.
struct CopyMeter {
  // Null in the meters of the test helpers, which then neither report nor cancel.
  const InstallOptions* options = nullptr;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  // Allocated on the first file only and reused for every later file in the same copy.
  std::string buffer;  // one chunk, shared by all the files of a copy

  bool cancelled() const { return options && options->cancel && options->cancel->load(std::memory_order_relaxed); }
  void report() const {
    // Files may grow between counting and copying; the total is what was promised.
    if (options && options->progress) options->progress({kCopyStep, std::min(done, total), total});
  }
  void add(std::uint64_t bytes) {
    done += bytes;
    report();
  }
};

Result<void> cancelled() { return fail(std::string(kInstallCancelledText)); }
// A cancel is recognised by its error text alone.
bool is_cancel(const Result<void>& result) { return !result && result.error() == kInstallCancelledText; }

// Copies in chunks so that progress moves and a cancel takes effect inside a large file. The
// target gets the source's permission bits whatever the umask or an older file's mode. Fails
// with the system's description, or with the cancel text.
Result<void> copy_file_bytes(const fs::path& source, const fs::path& target, CopyMeter& meter) {
  auto failed = [](int code) { return fail(os_error_text(code)); };
  struct stat info {};
  // stat follows links, so a link to a regular file is copied as its target's bytes, and a
  // dangling link fails here.
  if (::stat(source.c_str(), &info) != 0) return failed(errno);
  if (S_ISDIR(info.st_mode)) return failed(EISDIR);
  // FIFOs, sockets and devices are refused rather than read.
  if (!S_ISREG(info.st_mode)) return failed(EINVAL);
  FileDescriptor in = open_file(source, O_RDONLY | O_CLOEXEC);
  if (!in) return failed(errno);
  // An existing target is truncated and keeps its old mode until the fchmod below. A new file
  // starts owner-only until then.
  FileDescriptor out = open_file(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (!out) return failed(errno);
  std::string& buffer = meter.buffer;
  // Sized only once per meter; later files reuse the buffer as it is.
  if (buffer.size() != kCopyChunk) buffer.assign(kCopyChunk, '\0');
  while (true) {
    // Checked before every read, so at most one more chunk is written after the flag is set.
    if (meter.cancelled()) return cancelled();
    ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(errno);
    if (got == 0) break;
    if (int code = write_all(out.get(), std::string_view(buffer.data(), static_cast<size_t>(got)))) return failed(code);
    meter.add(static_cast<std::uint64_t>(got));
  }
  // 07777 keeps the setuid, setgid and sticky bits along with the permissions, and drops the
  // file-type bits of st_mode.
  if (::fchmod(out.get(), info.st_mode & 07777) != 0) return failed(errno);
  // The result of close is checked because a write error can surface only there.
  if (int code = out.close()) return failed(code);
  return ok();
}

Result<void> copy_one_file(const fs::path& source, const fs::path& target, CopyMeter& meter,
                           std::string_view failure_prefix) {
  auto copied = copy_file_bytes(source, target, meter);
  // The cancel text passes through without the prefix so that is_cancel still recognises it
  // further up.
  if (copied || is_cancel(copied)) return copied;
  return fail(std::string(failure_prefix) + copied.error());
}

Result<void> copy_tree(const fs::path& source, const fs::path& target, CopyMeter& meter) {
  std::error_code error;
  // An existing target directory is fine; only a real error stops the copy.
  fs::create_directories(target, error);
  if (error) return fail("创建目录失败: " + os_error_text(error));
  fs::directory_iterator it(source, error);
  if (error) return fail("读取目录失败: " + os_error_text(error));
  // An error from increment is caught at the top of the next pass or, once the iterator has
  // reached its end, by the check after the loop.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail("读取目录项失败: " + os_error_text(error));
    if (meter.cancelled()) return cancelled();
    // The link itself is examined, so a link to a directory is not recursed into. It goes to
    // copy_one_file, where stat follows it and the copy fails with EISDIR.
    auto type = it->symlink_status(error);
    if (error) return fail("读取文件类型失败: " + os_error_text(error));
    auto destination = target / it->path().filename();
    if (fs::is_directory(type)) {
      if (auto copied = copy_tree(it->path(), destination, meter); !copied) return copied;
    } else if (auto copied = copy_one_file(it->path(), destination, meter, "复制 runtime 文件失败: "); !copied) {
      return copied;
    }
  }
  if (error) return fail("读取目录项失败: " + os_error_text(error));
  return ok();
}

// The bytes a copy of these paths will write (files followed through links); what cannot be
// read counts nothing here and fails in the copy itself.
std::uint64_t bytes_below(const fs::path& root) {
  std::error_code error;
  // A root that is not a real directory, such as a file or a link, is measured through file_size,
  // which follows links. Any error counts as 0.
  if (!fs::is_directory(fs::symlink_status(root, error))) {
    auto size = fs::file_size(root, error);
    return error ? 0 : size;
  }
  std::uint64_t total = 0;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    std::error_code entry_error;
    // Directory links are not followed by the iterator. file_size on a link to a directory fails,
    // so such a link adds nothing.
    if (fs::is_directory(it->symlink_status(entry_error))) continue;
    auto size = fs::file_size(it->path(), entry_error);
    if (!entry_error) total += size;
  }
  return total;
}

// Copied after all components, and only when present in the source.
const char* const kMetadataFiles[] = {"manifest.json", "README.md"};

// `finished` collects the components copied whole.
Result<void> copy_components(const fs::path& source_root, const fs::path& target_root,
                             const std::vector<RuntimeComponent>& components, CopyMeter& meter,
                             std::vector<RuntimeComponent>* finished = nullptr) {
  for (const auto& component : components) {
    auto source = source_root / std::string(component.top_dir);
    auto target = target_root / std::string(component.top_dir);
    // A component absent from the source fails before anything of its old copy is touched.
    if (!metadata_readable(source)) return fail("内置 runtime 缺少组件: " + std::string(component.label));
    // The marker goes first: from here until the new one is written the component counts
    // as missing, whatever happens to this process.
    std::error_code error;
    // Removing a marker that does not exist is not an error, so a first install passes this step.
    fs::remove(completion_marker_path(target_root, component), error);
    if (error) return fail("清理旧组件失败: " + os_error_text(error));
    // Whatever already stands at the target, even a dangling link, is removed before the fresh
    // copy.
    if (entry_present(target)) {
      fs::remove_all(target, error);
      if (error) return fail("清理旧组件失败: " + os_error_text(error));
    }
    if (auto copied = copy_tree(source, target, meter); !copied) return copied;
    // Recorded only after the whole tree copied, so a partly copied component never gets a marker.
    if (finished) finished->push_back(component);
  }
  return ok();
}

Result<void> copy_metadata(const fs::path& source_root, const fs::path& target_root, CopyMeter& meter) {
  for (const char* name : kMetadataFiles) {
    auto source = source_root / name;
    // A metadata file missing from the source is skipped, not an error.
    if (!metadata_readable(source)) continue;
    if (auto copied = copy_one_file(source, target_root / name, meter, "复制 runtime 元数据失败: "); !copied) {
      return copied;
    }
  }
  return ok();
}

Result<void> mark_complete(const fs::path& target_root, const std::vector<RuntimeComponent>& components) {
  for (const auto& component : components) {
    // An empty file; its mere presence marks the component complete.
    if (auto written = write_whole_file(completion_marker_path(target_root, component), ""); !written) {
      return fail("复制 runtime 元数据失败: " + written.error());
    }
  }
  return ok();
}

Result<void> copy_from_source(const fs::path& source, const RuntimePaths& paths,
                              const std::vector<RuntimeComponent>& components, const InstallOptions& options) {
  CopyMeter meter{&options, 0, 0, {}};
  // The total is fixed before any byte is copied, over every listed component and every metadata
  // file.
  for (const auto& component : components) meter.total += bytes_below(source / std::string(component.top_dir));
  for (const char* name : kMetadataFiles) meter.total += bytes_below(source / name);
  // The first report has done 0, so a listener learns the total before the first chunk arrives.
  meter.report();
  std::vector<RuntimeComponent> finished;
  auto copied = copy_components(source, paths.runtime_dir, components, meter, &finished);
  // Metadata is copied only after every component succeeded.
  if (copied) copied = copy_metadata(source, paths.runtime_dir, meter);
  if (is_cancel(copied)) {
    // Stopped on purpose: nothing half-copied stays behind (none of it has its marker).
    for (const auto& component : components) {
      std::error_code ignored;
      fs::remove_all(paths.runtime_dir / std::string(component.top_dir), ignored);
    }
    return copied;
  }
  if (!copied) {
    // A component copied whole before a later one failed is complete and stays usable. A
    // kill marks nothing, and the next call copies again.
    (void)mark_complete(paths.runtime_dir, finished);
    return copied;
  }
  if (auto marked = mark_complete(paths.runtime_dir, components); !marked) return marked;
  // Forces the last report to done == total. Example: 100 bytes counted but 90 copied still ends
  // with a report of 100 of 100.
  meter.done = meter.total;
  meter.report();
  return ok();
}

Result<void> unpack_and_copy(const fs::path& archive, const fs::path& temp, const RuntimePaths& paths,
                             const std::vector<RuntimeComponent>& components, const InstallOptions& options) {
  UnpackOptions unpack;
  unpack.size_limit = options.size_limit;
  unpack.cancel = options.cancel;
  if (options.progress) {
    // Adds the extract step label to each unpack report; the lambda is only called while
    // unpack_zip runs inside this call.
    unpack.progress = [&options](std::uint64_t done, std::uint64_t total) {
      options.progress({kExtractStep, done, total});
    };
  }
  if (auto problem = unpack_zip(archive, temp, unpack)) {
    if (problem->cancelled) return cancelled();
    // `started` separates an archive that could not be opened from one that failed part way
    // through.
    return fail((problem->started ? "解压内置运行环境退出状态异常: " : "解压内置运行环境失败: ") +
                problem->description);
  }
  // Components are looked up as temp / top_dir, so the archive must hold each component directory
  // at its root, just as a bundle directory does.
  return copy_from_source(temp, paths, components, options);
}

Result<void> install_from_archive(Machine& machine, const RuntimePaths& paths,
                                  const std::vector<RuntimeComponent>& components, const InstallOptions& options) {
  auto temp = temporary_unpack_dir(machine);
  std::error_code error;
  // A directory left over under the same name is cleared first, so no old file mixes into the
  // unpack.
  if (entry_present(temp)) {
    fs::remove_all(temp, error);
    if (error) return fail("清理临时 runtime 目录失败: " + os_error_text(error));
  }
  fs::create_directories(temp, error);
  if (error) return fail("创建临时 runtime 目录失败: " + os_error_text(error));
  auto outcome = unpack_and_copy(*paths.bundle_archive, temp, paths, components, options);
  // The removal error is ignored; the install outcome is returned whatever happens here.
  fs::remove_all(temp, error);  // also after a failure; a leftover is only clutter
  return outcome;
}

Result<void> install_runtime_components(Machine& machine, const RuntimePaths& paths,
                                        const std::vector<RuntimeComponent>& components,
                                        const InstallOptions& options) {
  // Neither a bundle directory nor an archive was found.
  if (!paths.bundle_dir && !paths.bundle_archive) {
    return fail("安装包没有内置运行环境。请先生成 " + std::string(build::platform_tag) + " runtime 后重新打包。");
  }
  std::error_code error;
  fs::create_directories(paths.runtime_dir, error);
  if (error) return fail("创建运行环境目录失败: " + os_error_text(error));
  // When both exist, the bundle directory is used and the archive is ignored.
  if (paths.bundle_dir) return copy_from_source(*paths.bundle_dir, paths, components, options);
  return install_from_archive(machine, paths, components, options);
}

}  // namespace

fs::path temporary_unpack_dir(Machine& machine) {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  // Falls back to /tmp when the system reports no temporary directory.
  if (error) base = "/tmp";
  // The archive writer refuses to write through a symbolic link anywhere in the path.
  if (auto real = fs::weakly_canonical(base, error); !error) base = real;
  auto since_epoch = machine.clock.now().time_since_epoch();
  long long millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A clock set before the epoch would give a negative count; it is clamped to 0. Example: pid
  // 4242 at 1000 ms gives cvn-runtime-4242-1000.
  if (millis < 0) millis = 0;
  return base / ("cvn-runtime-" + std::to_string(::getpid()) + "-" + std::to_string(millis));
}

Result<void> copy_dir_all(const fs::path& source, const fs::path& target) {
  // A default meter has no options: no progress reports and no cancel.
  CopyMeter meter;
  return copy_tree(source, target, meter);
}

Result<void> copy_component_dirs(const fs::path& source_root, const fs::path& target_root,
                                 const std::vector<RuntimeComponent>& components) {
  CopyMeter meter;
  return copy_components(source_root, target_root, components, meter);
}

Result<void> copy_runtime_metadata(const fs::path& source_root, const fs::path& target_root) {
  CopyMeter meter;
  return copy_metadata(source_root, target_root, meter);
}

Result<void> write_or_remove_shim(const fs::path& path, bool write, const std::string& text,
                                  const std::string& name) {
  std::error_code error;
  if (!write) {
    // Nothing at the path means nothing to remove, and the call succeeds.
    if (!entry_present(path)) return ok();
    fs::remove(path, error);
    if (error) return fail("清理 " + name + " 命令入口失败: " + os_error_text(error));
    return ok();
  }
  // Created executable (0755) and renamed into place: a shell never runs half a shim.
  if (auto written = replace_file(path, text, 0755); !written) {
    return fail("写入 " + name + " 命令入口失败: " + written.error());
  }
  return ok();
}

Result<EnsureRuntimeResult> ensure_runtime_internal(Machine& machine, const InstallOptions& options) {
  return ensure_runtime_internal(machine, RuntimeEnvironment::of_this_process(), options);
}

Result<EnsureRuntimeResult> ensure_runtime_internal(Machine& machine, const RuntimeEnvironment& env,
                                                    const InstallOptions& options) {
  auto paths = runtime_paths(machine, env);
  if (!paths) return paths.failure();

  // These rows only decide what to install. The final readiness check uses fresh rows taken after
  // installing.
  auto before = component_rows(machine.processes, *paths, env);
  std::vector<RuntimeComponent> to_install;
  for (const auto& component : runtime_components()) {
    // Components the bundle does not supply are never installed here; the final check still
    // requires them.
    if (!component.supplied_by_bundle) continue;
    bool installed = false;
    for (const auto& row : before) {
      // When several rows carry the name the last one decides; no matching row means not
      // installed.
      if (row.name == component.name) installed = row.installed;
    }
    if (!installed) to_install.push_back(component);
  }
  if (!to_install.empty()) {
    if (auto done = install_runtime_components(machine, *paths, to_install, options); !done) return done.failure();
  }

  // Checked on every call: a runtime built for another platform must never be run.
  std::optional<RuntimeManifest> manifest;
  // Without a readable manifest there is no platform check and the version stays empty.
  if (auto read = read_manifest(paths->runtime_dir)) manifest = *read;
  // An empty platform in the manifest is accepted.
  if (manifest && !manifest->platform.empty() && manifest->platform != build::platform_tag) {
    return fail("运行环境平台不匹配：需要 " + std::string(build::platform_tag) + "，安装后是 " + manifest->platform);
  }

  auto after = component_rows(machine.processes, *paths, env);
  std::error_code error;
  fs::create_directories(paths->bin_dir, error);
  if (error) return fail("创建命令入口目录失败: " + os_error_text(error));

  // Shims follow the completion markers, so a node or codex copy without its marker loses its
  // shim.
  bool has_node = managed_copy_complete(paths->runtime_dir, runtime_component("node"));
  bool has_codex = managed_copy_complete(paths->runtime_dir, runtime_component("codex"));
  if (auto r = write_or_remove_shim(paths->bin_dir / "node", has_node, node_shim_text(paths->runtime_dir), "node"); !r) {
    return r.failure();
  }
  if (auto r = write_or_remove_shim(paths->bin_dir / "codex", has_codex, codex_shim_text(paths->runtime_dir), "codex");
      !r) {
    return r.failure();
  }
  // The git shim is always removed, never written.
  if (auto r = write_or_remove_shim(paths->bin_dir / "git", false, "", "git"); !r) return r.failure();

  for (const auto& row : after) {
    // Any component not installed fails the whole call, even though the shims have already been
    // written or removed.
    if (!row.installed) return fail(runtime_not_ready_message(after));
  }

  EnsureRuntimeResult result;
  result.ready = true;
  // True whenever something was installed on this call.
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
  // JSON null when no manifest was read.
  json["version"] = result.version ? nlohmann::ordered_json(*result.version) : nlohmann::ordered_json(nullptr);
  auto components = nlohmann::ordered_json::array();
  for (const auto& row : result.components) components.push_back(to_json(row));
  json["components"] = components;
  return json;
}

}  // namespace cvn
