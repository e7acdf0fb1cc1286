#pragma once
// A sandbox for runtime manager tests: an application handle whose local-data, resource and
// executable locations all lie in one temporary directory, a scripted folder picker, the real
// process runner, and lookup directories that hold only the fixture programs put there.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "build_config.hpp"
#include "platform/machine.hpp"
#include "platform/posix/posix_process_runner.hpp"
#include "runtime/runtime_environment.hpp"
#include "support/temp_home.hpp"
#include "support/test_machine.hpp"

namespace cvn::test {

// The platform tag of this build, which names the runtime it installs, and one it never has.
inline const std::string kTag(build::platform_tag);
inline const std::string kForeignTag = kTag == "macos-x64" ? "linux-x64" : "macos-x64";

class FakeAppHandle : public AppHandle {
 public:
  std::optional<fs::path> local_data;  // nullopt: the lookup fails
  std::optional<fs::path> resources;
  std::optional<fs::path> executable;
  // Answers of the folder picker, in order; nullopt answers as a cancel.
  std::deque<std::optional<fs::path>> picks;
  struct PickCall {
    std::string title;
    fs::path start;
  };
  std::vector<PickCall> pick_calls;

  Result<fs::path> local_data_dir() override;
  Result<fs::path> resource_dir() override;
  Result<fs::path> executable_path() override;
  std::optional<fs::path> pick_folder(const std::string& title, const fs::path& start) override;
};

// What a component looks like in a fixture bundle or runtime directory.
struct BundleContent {
  bool node = true;
  bool codex = true;
  bool manifest = true;
  std::string platform = std::string(build::platform_tag);
  std::string version = "fixture-1";
  bool readme = true;
};

class RuntimeSandbox {
 public:
  RuntimeSandbox();

  const fs::path& root() const { return dir_.path(); }
  fs::path local_data() const { return root() / "local-data"; }
  fs::path resources() const { return root() / "app" / "share"; }
  fs::path exe_dir() const { return root() / "app" / "bin"; }
  fs::path source_tree() const { return root() / "source"; }
  // The first lookup directory; fixture system programs go here (or in system_dir(2)...).
  fs::path system_dir(int n = 1) const { return root() / ("system" + std::to_string(n)); }
  fs::path client_path_dir() const { return root() / "client-path"; }
  fs::path default_base() const { return exe_dir() / "runtime"; }

  // Lookup path: a directory holding only `which`, then system1 and system2; the client's
  // PATH is client-path.
  RuntimeEnvironment env() const;

  // A system program answering --version with `version` (exit 0), or failing (exit 3).
  void add_system_program(const std::string& name, const std::string& version, int n = 1, bool works = true);
  void add_git() { add_system_program("git", "git version 2.0.0-fixture"); }
  // Replaces `which` by a script printing `output` and exiting 0.
  void replace_which(const std::string& output);

  Machine& machine() { return machine_; }
  FakeAppHandle& app() { return app_; }
  PosixProcessRunner& processes() { return processes_; }

 private:
  TempDir dir_;
  FixedHome home_;
  FixedClock clock_;
  FakeCredentialStore credentials_;
  PosixProcessRunner processes_;
  NoHttp http_;
  FakeAppHandle app_;
  FixedEnvironment environment_;
  Machine machine_{home_, clock_, credentials_, processes_, http_, app_, environment_};
};

void write_executable(const fs::path& path, const std::string& text, fs::perms mode = static_cast<fs::perms>(0755));

// Lays out manifest.json, node/bin/node, the codex entry script and README.md as asked. The
// fixture node answers --version with "v22.0.0-fixture" and runs any other first argument as
// a shell script, which is what the fixture codex.js is ("codex-cli 9.9.9-fixture").
void write_bundle(const fs::path& dir, const BundleContent& content = {});

// A runtime directory as a finished installation leaves it: the bundle's files and the
// completion marker of each component laid out.
void write_installed_runtime(const fs::path& dir, const BundleContent& content = {});

// One entry of a ZIP written byte by byte, to make archives that lie about themselves.
struct RawZipEntry {
  std::string name;     // a trailing "/" makes a directory
  std::string content;  // deflated into the archive
  unsigned mode = 0644;
  // The uncompressed size written into both headers; the content's size when absent.
  std::optional<std::uint32_t> declared_size;
};
void write_raw_zip(const fs::path& zip, const std::vector<RawZipEntry>& entries);

// A ZIP of everything under `dir` (names relative to it), keeping permission bits.
void write_zip(const fs::path& dir, const fs::path& zip);

}  // namespace cvn::test
