/*
 * Exercises the runtime installer against a sandboxed machine. For each component,
 * ensure_runtime_internal checks whether the system PATH already serves it. If not, it copies the
 * component from a bundled directory, or unpacks a bundled ZIP into a temporary directory and
 * copies from there. It then writes or removes the node and codex shims in the shared bin
 * directory. The fixture points TMPDIR into the sandbox so tests can check that the unpacking
 * directory is removed. Other tests cover shim texts, directory copying, archive path and size
 * checks, memory under lying archives, repair after a kill or cancel, and progress reports.
 */
#include "runtime/runtime_installer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "runtime/runtime_shims.hpp"
#include "support/runtime_fixture.hpp"
#include "support/temp_home.hpp"

namespace {

using cvn::test::kForeignTag;
using cvn::test::kTag;

namespace fs = std::filesystem;
using cvn::test::BundleContent;
using cvn::test::RawZipEntry;
using cvn::test::read_file;
using cvn::test::RuntimeSandbox;
using cvn::test::write_bundle;
using cvn::test::write_executable;
using cvn::test::write_file;
using cvn::test::write_installed_runtime;
using cvn::test::write_raw_zip;
using cvn::test::write_zip;

// Keeps all permission bits, including set-id and sticky, and drops the file type, so a mode
// compares directly with values like 0755.
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }
// rwxr-xr-x: the mode expected for written shims and for executables copied out of a bundle.
constexpr fs::perms kShimMode = static_cast<fs::perms>(0755);
fs::path managed_codex(const fs::path& dir) { return cvn::managed_codex_js_path(dir); }

// Runs a written shim the way a user's shell would, with an otherwise empty PATH.
std::string run_shim(RuntimeSandbox& sandbox, const fs::path& shim, const std::vector<std::string>& args) {
  cvn::ProcessSpec spec;
  spec.program = shim.string();
  spec.args = args;
  spec.path = sandbox.client_path_dir().string();
  spec.timeout = std::chrono::seconds(10);
  auto outcome = sandbox.processes().run(spec);
  if (!outcome) return "cannot start: " + outcome.error();
  return outcome->out + outcome->err + (outcome->success() ? "" : "[failed]");
}

class RuntimeInstallerTest : public ::testing::Test {
 public:
  // TMPDIR is saved and then pointed at sandbox/tmp before any test body runs. The destructor
  // restores it, or unsets it if it was unset, so later tests see the caller's value.
  RuntimeInstallerTest() {
    // The unpacking directory goes under the system temporary directory: keep it in view.
    const char* old = getenv("TMPDIR");
    old_tmpdir = old ? std::optional<std::string>(old) : std::nullopt;
    fs::create_directories(temp_root());
    setenv("TMPDIR", temp_root().c_str(), 1);
  }
  ~RuntimeInstallerTest() override {
    if (old_tmpdir) {
      setenv("TMPDIR", old_tmpdir->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  // Calls the internal entry point with the sandbox's machine and environment. Without arguments
  // it passes a value-initialised InstallOptions.
  cvn::Result<cvn::EnsureRuntimeResult> ensure(const cvn::InstallOptions& options = {}) {
    return cvn::ensure_runtime_internal(sandbox.machine(), sandbox.env(), options);
  }
  // Runs ensure() in a child process that `options` may end with _exit, as a kill would; the
  // child's exit status.
  int ensure_in_child(const cvn::InstallOptions& options) {
    // fork gives the child a copy of the fixture, so it works on the same sandbox paths. The
    // parent reads the status back, and -1 stands for a child that did not exit normally, for
    // example one ended by a signal.
    pid_t child = fork();
    if (child == 0) {
      auto result = ensure(options);
      // _exit skips destructors, so the fixture's TMPDIR restore runs only in the parent. The
      // child reports 0 or 1 here, while an earlier _exit(9) from a progress callback reaches the
      // parent unchanged.
      _exit(result.ok() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Looks up one component row by name in a fresh runtime_status. A name that is not found yields
  // a default-constructed row.
  cvn::RuntimeComponentStatus row(const std::string& name) {
    auto status = cvn::runtime_status(sandbox.machine(), sandbox.env());
    for (const auto& row : status->components) {
      if (row.name == name) return row;
    }
    return {};
  }
  fs::path temp_root() const { return sandbox.root() / "tmp"; }
  // Installed components live under base/<tag>/current, while the shims live in base/bin, outside
  // any tag.
  fs::path runtime_dir() const { return sandbox.default_base() / kTag / "current"; }
  fs::path bin_dir() const { return sandbox.default_base() / "bin"; }
  // The bundle is looked for as the directory resources/runtime/<tag>, and as <tag>.zip beside it.
  fs::path resource_bundle() const { return sandbox.resources() / "resources" / "runtime" / kTag; }
  fs::path resource_archive() const { return sandbox.resources() / "resources" / "runtime" / (kTag + ".zip"); }
  // Builds a bundle elsewhere and ships it only as the archive.
  void ship_archive(const BundleContent& content = {}) {
    auto staging = sandbox.root() / "staging";
    fs::remove_all(staging);
    write_bundle(staging, content);
    fs::create_directories(resource_archive().parent_path());
    write_zip(staging, resource_archive());
  }

  RuntimeSandbox sandbox;
  std::optional<std::string> old_tmpdir;
};

TEST_F(RuntimeInstallerTest, EverythingOnTheSystemPathCopiesNothingAndDropsStaleShims) {
  sandbox.add_system_program("node", "v20.0.0");
  sandbox.add_system_program("codex", "codex-cli 1.0.0");
  sandbox.add_git();
  write_bundle(resource_bundle());
  // Stale files sit at all three shim names, including git, which the installer removes rather
  // than rewrites.
  for (const char* name : {"node", "codex", "git"}) write_file(bin_dir() / name, "stale");

  auto result = ensure();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->ready);
  EXPECT_FALSE(result->installed);
  EXPECT_FALSE(result->repaired);
  // Nothing was copied, so there is no runtime directory and no version. bin remains as an empty
  // directory.
  EXPECT_FALSE(fs::exists(runtime_dir()));
  EXPECT_TRUE(fs::is_directory(bin_dir()));
  EXPECT_TRUE(fs::is_empty(bin_dir()));
  EXPECT_FALSE(result->version.has_value());
  for (const auto& row : result->components) EXPECT_EQ(row.detail, "系统 PATH 已安装") << row.name;
}

TEST_F(RuntimeInstallerTest, FreshMachineInstallsFromTheBundleDirectoryOrTheArchive) {
  struct Case {
    std::string name;
    bool directory;
  };
  // Each case starts with empty resources and an empty base, so the archive case cannot find the
  // directory case's install.
  for (const auto& c : {Case{"bundle directory", true}, Case{"archive only", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(sandbox.resources() / "resources");
    fs::remove_all(sandbox.default_base());
    sandbox.add_git();
    if (c.directory) {
      write_bundle(resource_bundle(), {.version = "rt-2"});
    } else {
      ship_archive({.version = "rt-2"});
    }
    // A file's mode arrives exactly, group-writable bits that a umask would strip included.
    auto shared_file = (c.directory ? resource_bundle() : sandbox.root() / "staging") / "node" / "shared";
    write_file(shared_file, "s");
    fs::permissions(shared_file, static_cast<fs::perms>(0660), fs::perm_options::replace);
    if (!c.directory) write_zip(sandbox.root() / "staging", resource_archive());

    auto result = ensure();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->installed);
    EXPECT_TRUE(result->ready);
    EXPECT_EQ(result->version, "rt-2");
    EXPECT_EQ(result->runtime_dir, runtime_dir().string());
    EXPECT_EQ(result->bin_dir, bin_dir().string());
    EXPECT_EQ(result->runtime_base_dir, sandbox.default_base().string());
    // Rows are read by position: 0 is node and 2 is codex.
    ASSERT_EQ(result->components.size(), 3u);
    EXPECT_EQ(result->components[0].detail, "客户端运行环境已安装");
    EXPECT_EQ(result->components[0].version, "v22.0.0-fixture");
    EXPECT_EQ(result->components[2].detail, "客户端运行环境已安装");
    // The fixture codex echoes its version followed by its arguments, which is why --version
    // appears in the text.
    EXPECT_EQ(result->components[2].version, "codex-cli 9.9.9-fixture --version");

    EXPECT_EQ(read_file(runtime_dir() / "manifest.json"), R"({"version": "rt-2", "platform": ")" + kTag + R"("})");
    EXPECT_EQ(read_file(runtime_dir() / "README.md"), "fixture runtime\n");
    EXPECT_EQ(mode_of(runtime_dir() / "node" / "bin" / "node"), kShimMode);
    EXPECT_EQ(mode_of(runtime_dir() / "node" / "shared"), static_cast<fs::perms>(0660));
    EXPECT_EQ(read_file(bin_dir() / "node"), cvn::node_shim_text(runtime_dir()));
    EXPECT_EQ(read_file(bin_dir() / "codex"), cvn::codex_shim_text(runtime_dir()));
    EXPECT_EQ(mode_of(bin_dir() / "node"), kShimMode);
    EXPECT_EQ(mode_of(bin_dir() / "codex"), kShimMode);
    EXPECT_FALSE(fs::exists(bin_dir() / "git"));
    // TMPDIR points at temp_root, so an empty temp_root shows the unpacking directory was removed,
    // checked for both sources.
    EXPECT_TRUE(fs::is_empty(temp_root())) << "the unpacking directory was left behind";

    // A second call finds everything in place and installs nothing.
    auto again = ensure();
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_FALSE(again->installed);
  }
}

TEST_F(RuntimeInstallerTest, ShimsRunTheInstalledCopiesEvenFromAQuotedDirectory) {
  sandbox.add_git();
  write_bundle(resource_bundle());
  // A base containing a single quote, double quotes and $HOME tests the shim's quoting. The path
  // is single-quoted, each ' is closed, escaped and reopened, and $HOME stays literal.
  auto base = sandbox.root() / "it's \"here\" $HOME";
  // The custom base is given through the settings file, JSON-escaped by nlohmann so the quotes
  // survive.
  write_file(sandbox.local_data() / "runtime-settings.json",
             "{\"runtime_base_dir\": " + nlohmann::json(base.string()).dump() + "}");
  auto result = ensure();
  ASSERT_TRUE(result.ok()) << result.error();
  auto rt = base / kTag / "current";
  auto node_shim = read_file(base / "bin" / "node");
  EXPECT_EQ(node_shim, "#!/bin/sh\nCVN_RUNTIME='" + sandbox.root().string() +
                           "/it'\\''s \"here\" $HOME/" + kTag + "/current'\nexec \"$CVN_RUNTIME/node/bin/node\" \"$@\"\n");
  // Running both shims shows the quoted path resolves to the installed copies under the minimal
  // PATH. "two words" reaches codex as one argument through "$@".
  EXPECT_EQ(run_shim(sandbox, base / "bin" / "node", {"--version"}), "v22.0.0-fixture\n");
  EXPECT_EQ(run_shim(sandbox, base / "bin" / "codex", {"--version", "two words"}),
            "codex-cli 9.9.9-fixture --version two words\n");
}

// Pins the exact shim texts. The codex shim sources an optional env file under $HOME/.codex. It
// prepends the managed node bin and common system directories to PATH. It runs codex.js with the
// managed node when that node is executable, else with whichever node PATH finds.
TEST(RuntimeShims, TextsAreExact) {
  EXPECT_EQ(cvn::node_shim_text("/rt/linux-x64/current"),
            "#!/bin/sh\n"
            "CVN_RUNTIME='/rt/linux-x64/current'\n"
            "exec \"$CVN_RUNTIME/node/bin/node\" \"$@\"\n");
  EXPECT_EQ(cvn::codex_shim_text("/o'k/current"),
            "#!/bin/sh\n"
            "CVN_RUNTIME='/o'\\''k/current'\n"
            "if [ -f \"$HOME/.codex/corvane.env\" ]; then\n"
            "  . \"$HOME/.codex/corvane.env\"\n"
            "fi\n"
            "export PATH=\"$CVN_RUNTIME/node/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:$PATH\"\n"
            "if [ -x \"$CVN_RUNTIME/node/bin/node\" ]; then\n"
            "  exec \"$CVN_RUNTIME/node/bin/node\" \"$CVN_RUNTIME/codex/node_modules/@openai/codex/bin/codex.js\" \"$@\"\n"
            "fi\n"
            "exec node \"$CVN_RUNTIME/codex/node_modules/@openai/codex/bin/codex.js\" \"$@\"\n");
}

TEST_F(RuntimeInstallerTest, SystemNodeWithMissingCodexInstallsOnlyCodex) {
  // This system node answers --version and runs anything else through /bin/sh. Given codex.js, it
  // therefore runs the fixture's shell text the way a node would run the script.
  write_executable(sandbox.system_dir() / "node",
                   "#!/bin/sh\ncase \"$1\" in\n  --version) echo v20.0.0-system ;;\n  *) exec /bin/sh \"$@\" ;;\nesac\n");
  sandbox.add_git();
  write_bundle(resource_bundle());
  // The stale node shim must go, because the system node serves. Only codex is copied and shimmed.
  write_file(bin_dir() / "node", "stale");
  auto result = ensure();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->installed);
  EXPECT_FALSE(fs::exists(runtime_dir() / "node"));
  EXPECT_TRUE(fs::exists(runtime_dir() / "codex"));
  EXPECT_FALSE(fs::exists(bin_dir() / "node"));
  EXPECT_EQ(result->components[0].detail, "系统 PATH 已安装");
  EXPECT_EQ(result->components[2].detail, "客户端运行环境已安装");
  // Without a managed node the shim falls back to whatever node its PATH finds.
  EXPECT_EQ(read_file(bin_dir() / "codex"), cvn::codex_shim_text(runtime_dir()));
}

TEST_F(RuntimeInstallerTest, FailuresNameWhatIsMissing) {
  struct Case {
    std::string name;
    std::function<void(RuntimeInstallerTest&)> arrange;
    std::string error;
    bool shims_written;  // the failure comes after the shims
  };
  const std::string git_missing = "运行环境未就绪：缺少 Git（请安装 Xcode Command Line Tools 或 Homebrew Git）。";
  // Each case builds one broken setup. Errors are matched as prefixes, because some end with
  // detail from the unpacker.
  const std::vector<Case> cases = {
      {"no bundle at all", [](RuntimeInstallerTest& t) { t.sandbox.add_git(); },
       "安装包没有内置运行环境。请先生成 " + kTag + " runtime 后重新打包。", false},
      {"git missing", [](RuntimeInstallerTest& t) { write_bundle(t.resource_bundle()); }, git_missing, true},
      {"bundle directory without codex",
       [](RuntimeInstallerTest& t) {
         t.sandbox.add_git();
         write_bundle(t.resource_bundle(), {.codex = false});
       },
       "内置 runtime 缺少组件: Codex CLI", false},
      {"archive without node",
       [](RuntimeInstallerTest& t) {
         t.sandbox.add_git();
         t.ship_archive({.node = false});
       },
       "内置 runtime 缺少组件: Node.js", false},
      {"archive that is no ZIP",
       [](RuntimeInstallerTest& t) {
         t.sandbox.add_git();
         // The text is not a ZIP, so the unpacking library's own message is appended to the unpack
         // error.
         write_file(t.resource_archive(), "this is not a zip archive at all");
       },
       "解压内置运行环境失败: Unrecognized archive format", false},
      {"archive cut short",
       [](RuntimeInstallerTest& t) {
         t.sandbox.add_git();
         t.ship_archive();
         auto whole = read_file(t.resource_archive());
         // Halving the zip cuts off its central directory at the end of the file. Unpacking then
         // fails with the exit-status error, whose detail is not pinned.
         write_file(t.resource_archive(), whole.substr(0, whole.size() / 2));
       },
       "解压内置运行环境退出状态异常: ", false},
      {"bundle with a codex directory but no entry script",
       [](RuntimeInstallerTest& t) {
         t.sandbox.add_git();
         write_bundle(t.resource_bundle());
         // With only codex.js removed, the codex directory still copies and the shims are written.
         // The readiness check afterwards reports codex missing.
         fs::remove(managed_codex(t.resource_bundle()));
       },
       "运行环境未就绪：缺少 Codex CLI。", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeInstallerTest* t = this;
    // Resources, base and system directory are reset for each case. Git is added back only by the
    // cases that arrange it, which is how "git missing" arises.
    fs::remove_all(sandbox.resources() / "resources");
    fs::remove_all(sandbox.default_base());
    fs::remove_all(sandbox.system_dir());
    fs::create_directories(sandbox.system_dir());
    c.arrange(*t);
    auto result = ensure();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << result.error();
    // A node shim exists only where the failure comes after the shim step. This tells the two
    // groups of failures apart.
    EXPECT_EQ(fs::exists(bin_dir() / "node"), c.shims_written);
    // Failures while unpacking must still remove the temporary directory.
    EXPECT_TRUE(fs::is_empty(temp_root())) << "the unpacking directory was left behind";
  }
}

TEST_F(RuntimeInstallerTest, NodeCopiedBeforeTheMissingCodexStaysAndIsReusedNextTime) {
  sandbox.add_git();
  write_bundle(resource_bundle(), {.codex = false});
  // codex is absent from the bundle, so the call fails, but node was already copied and stays in
  // place.
  ASSERT_FALSE(ensure().ok());
  EXPECT_TRUE(fs::exists(runtime_dir() / "node" / "bin" / "node"));
  // The bundle is completed: only codex is copied now.
  write_bundle(resource_bundle());
  // The marker inside node shows it is not copied again: a complete component is reused as it is.
  write_file(runtime_dir() / "node" / "marker", "from the first call");
  auto result = ensure();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(read_file(runtime_dir() / "node" / "marker"), "from the first call");
}

TEST_F(RuntimeInstallerTest, PartlyCopiedComponentIsReplacedWhole) {
  sandbox.add_git();
  write_bundle(resource_bundle());
  // A codex directory without its entry script counts as partial. It is replaced whole, so the
  // leftover file disappears.
  write_file(runtime_dir() / "codex" / "leftover", "half copy");
  auto result = ensure();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(fs::exists(runtime_dir() / "codex" / "leftover"));
  EXPECT_TRUE(fs::exists(managed_codex(runtime_dir())));
}

TEST_F(RuntimeInstallerTest, PlatformOfTheInstalledManifestIsCheckedOnEveryCall) {
  struct Case {
    std::string platform;
    bool accepted;
  };
  // A foreign tag is refused, while an empty platform and the own tag are both accepted.
  for (const auto& c : {Case{kForeignTag, false}, Case{"", true}, Case{kTag, true}}) {
    SCOPED_TRACE(c.platform);
    fs::remove_all(sandbox.default_base());
    fs::remove_all(sandbox.resources() / "resources");
    sandbox.add_git();
    write_bundle(resource_bundle(), {.platform = c.platform});
    auto first = ensure();
    // Nothing left to install on the second call; the check still runs.
    auto second = ensure();
    for (const auto* result : {&first, &second}) {
      EXPECT_EQ(result->ok(), c.accepted);
      // The first call copies and then checks. The second has nothing to copy but reads the
      // manifest again and fails the same way.
      if (!c.accepted) EXPECT_EQ(result->error(), "运行环境平台不匹配：需要 " + kTag + "，安装后是 " + kForeignTag);
    }
    // A mismatch leaves the copied files in place.
    EXPECT_TRUE(fs::exists(runtime_dir() / "node" / "bin" / "node"));
  }
}

TEST_F(RuntimeInstallerTest, StrayGitShimIsRemoved) {
  sandbox.add_git();
  write_bundle(resource_bundle());
  // An executable fake git in bin must still be removed, because git is served from the system.
  write_executable(bin_dir() / "git", "#!/bin/sh\necho fake git\n");
  ASSERT_TRUE(ensure().ok());
  EXPECT_FALSE(fs::exists(bin_dir() / "git"));
}

TEST_F(RuntimeInstallerTest, MissingBundleIsNoErrorWhenNothingIsMissing) {
  sandbox.add_git();
  // The runtime is already installed and there is no bundle. Nothing needs copying, so the absent
  // bundle is not an error, and the shims are still written.
  write_installed_runtime(runtime_dir(), {.version = "already"});
  auto result = ensure();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->installed);
  EXPECT_EQ(result->version, "already");
  EXPECT_TRUE(fs::exists(bin_dir() / "node"));
}

TEST_F(RuntimeInstallerTest, ArchiveEntriesCannotEscapeTheUnpackingDirectory) {
  sandbox.add_git();
  fs::create_directories(resource_archive().parent_path());
  // Writes a ZIP with libarchive holding two regular entries whose names climb out through "..":
  // one directly, one after a subdirectory.
  struct archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  ASSERT_EQ(archive_write_open_filename(writer, resource_archive().c_str()), ARCHIVE_OK);
  const std::string content = "escaped";
  for (const char* name : {"../escaped-file", "node/../../escaped-too"}) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name);
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    archive_write_header(writer, entry);
    archive_write_data(writer, content.data(), content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);

  // Unpacking stops with an error at such an entry, and the unpacking directory is still cleaned
  // up.
  auto result = ensure();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rfind("解压内置运行环境退出状态异常: entry outside the target directory", 0), 0u)
      << result.error();
  // "../" from the unpacking directory lands in temp_root, and one more level up lands in the
  // sandbox root, so both places are checked.
  EXPECT_FALSE(fs::exists(temp_root().parent_path() / "escaped-file"));
  EXPECT_FALSE(fs::exists(temp_root() / "escaped-file"));
  EXPECT_TRUE(fs::is_empty(temp_root()));
}

// copy_dir_all recreates nested directories, keeps file modes, and replaces links to files with
// copies of their targets.
TEST(CopyDirAll, CopiesTreesFollowingFileLinks) {
  cvn::test::TempDir dir;
  auto source = dir.path() / "source";
  write_file(source / "a" / "b" / "deep.txt", "deep");
  write_executable(source / "run.sh", "#!/bin/sh\n");
  fs::create_symlink("run.sh", source / "link-to-file");
  ASSERT_TRUE(cvn::copy_dir_all(source, dir.path() / "target").ok());
  EXPECT_EQ(read_file(dir.path() / "target" / "a" / "b" / "deep.txt"), "deep");
  EXPECT_EQ(mode_of(dir.path() / "target" / "run.sh"), kShimMode);
  // A link to a file arrives as a regular file with the content it pointed to.
  EXPECT_FALSE(fs::is_symlink(dir.path() / "target" / "link-to-file"));
  EXPECT_EQ(read_file(dir.path() / "target" / "link-to-file"), "#!/bin/sh\n");

  // A link to a directory cannot be copied as a file.
  fs::create_directory_symlink("a", source / "link-to-dir");
  auto linked_dir = cvn::copy_dir_all(source, dir.path() / "target2");
  ASSERT_FALSE(linked_dir.ok());
  EXPECT_EQ(linked_dir.error().rfind("复制 runtime 文件失败: ", 0), 0u) << linked_dir.error();

  auto missing = cvn::copy_dir_all(dir.path() / "absent", dir.path() / "target3");
  ASSERT_FALSE(missing.ok());
  // A missing source fails when its directory is read, with the OS message and error number
  // appended.
  EXPECT_EQ(missing.error(), "读取目录失败: No such file or directory (os error 2)");

  // A regular file standing where a parent directory must be created makes directory creation
  // fail.
  write_file(dir.path() / "blocker", "file");
  auto blocked = cvn::copy_dir_all(source, dir.path() / "blocker" / "target");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().rfind("创建目录失败: ", 0), 0u) << blocked.error();
}

TEST(WriteOrRemoveShim, ReportsWhichShimFailed) {
  cvn::test::TempDir dir;
  auto shim = dir.path() / "node";
  // With true the text is written at mode 0755, and with false the path is removed. Errors name
  // the shim given as the last argument.
  ASSERT_TRUE(cvn::write_or_remove_shim(shim, true, "#!/bin/sh\n", "node").ok());
  EXPECT_EQ(mode_of(shim), kShimMode);
  // Rewriting resets a changed mode.
  fs::permissions(shim, static_cast<fs::perms>(0600), fs::perm_options::replace);
  ASSERT_TRUE(cvn::write_or_remove_shim(shim, true, "#!/bin/sh\n", "node").ok());
  EXPECT_EQ(mode_of(shim), kShimMode);
  ASSERT_TRUE(cvn::write_or_remove_shim(shim, false, "", "node").ok());
  EXPECT_FALSE(fs::exists(shim));
  EXPECT_TRUE(cvn::write_or_remove_shim(shim, false, "", "node").ok()) << "a missing shim is no error";

  fs::create_directories(dir.path() / "codex");
  // A directory at the shim path cannot be opened as a file for writing.
  auto write_failed = cvn::write_or_remove_shim(dir.path() / "codex", true, "x", "codex");
  ASSERT_FALSE(write_failed.ok());
  EXPECT_EQ(write_failed.error(), "写入 codex 命令入口失败: Is a directory (os error 21)");

  write_file(dir.path() / "git" / "inside", "x");
  // A non-empty directory at the shim path cannot be removed as a shim, so removal reports an
  // error.
  auto remove_failed = cvn::write_or_remove_shim(dir.path() / "git", false, "", "git");
  ASSERT_FALSE(remove_failed.ok());
  EXPECT_EQ(remove_failed.error().rfind("清理 git 命令入口失败: ", 0), 0u) << remove_failed.error();
}

TEST(EnsureRuntimeResultJson, HasEveryKeyInOrder) {
  cvn::EnsureRuntimeResult result;
  result.installed = true;
  result.runtime_base_dir = "/b";
  result.runtime_dir = "/b/linux-x64/current";
  result.bin_dir = "/b/bin";
  // ready is true by default, version is null when unset, and components is an empty array. The
  // key order is fixed.
  EXPECT_EQ(cvn::to_json(result).dump(),
            R"({"ready":true,"installed":true,"repaired":false,"runtime_base_dir":"/b",)"
            R"("runtime_dir":"/b/linux-x64/current","bin_dir":"/b/bin","version":null,"components":[]})");
}

// The archive writer refuses to write through a link anywhere in its target's path; the
// unpacking directory must be named by its real path.
TEST_F(RuntimeInstallerTest, ArchiveUnpacksThroughALinkedTemporaryDirectory) {
  struct Case {
    std::string name;
    fs::path link;  // created pointing at `points_to`
    fs::path points_to;
    fs::path tmpdir;  // TMPDIR for the run
  };
  // In the first setup TMPDIR itself is a link to temp_root. In the second, TMPDIR reaches tmp
  // through a link to the sandbox root. Either way the real temp_root must be used.
  const auto root = sandbox.root();
  const std::vector<Case> cases = {
      {"TMPDIR is a link", root / "tmp-link", temp_root(), root / "tmp-link"},
      {"a parent of TMPDIR is a link", root / "root-link", root, root / "root-link" / "tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(sandbox.default_base());
    fs::remove_all(sandbox.resources() / "resources");
    sandbox.add_git();
    ship_archive();
    fs::create_directory_symlink(c.points_to, c.link);
    setenv("TMPDIR", c.tmpdir.c_str(), 1);
    // temporary_unpack_dir resolves links, so its parent equals the canonical temp_root whichever
    // way TMPDIR named it.
    EXPECT_EQ(cvn::temporary_unpack_dir(sandbox.machine()).parent_path(), fs::canonical(temp_root()));
    auto result = ensure();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->installed);
    EXPECT_TRUE(fs::exists(managed_codex(runtime_dir())));
    EXPECT_TRUE(fs::is_empty(temp_root())) << "the unpacking directory was left behind";
    // The link is removed so the next case can create its own. TMPDIR is restored by the fixture's
    // destructor.
    fs::remove(c.link);
  }
}

// A fixture bundle as raw entries, so that single size fields can lie.
std::vector<RawZipEntry> raw_bundle(std::optional<std::uint32_t> codex_declares, std::string codex_content = "echo codex\n") {
  // Only the codex.js entry may carry a declared size that differs from its content. nullopt
  // leaves the writer to declare the true size, as the honest install at the end relies on.
  return {
      {"manifest.json", R"({"version": "raw-1", "platform": ")" + kTag + R"("})", 0644, std::nullopt},
      {"node/", "", 0755, std::nullopt},
      {"node/bin/", "", 0755, std::nullopt},
      {"node/bin/node", "#!/bin/sh\n[ \"$1\" = --version ] && echo v1 && exit 0\nexec /bin/sh \"$@\"\n", 0755,
       std::nullopt},
      {"codex/", "", 0755, std::nullopt},
      {"codex/node_modules/@openai/codex/bin/codex.js", std::move(codex_content), 0644, codex_declares},
  };
}

TEST_F(RuntimeInstallerTest, ArchiveSizesAreCheckedAgainstTheLimitAndAgainstTheData) {
  const std::string prefix = "解压内置运行环境退出状态异常: ";
  const std::string codex_js = "codex/node_modules/@openai/codex/bin/codex.js";
  struct Case {
    std::string name;
    std::vector<RawZipEntry> entries;
    std::uint64_t limit;
    std::string error;
  };
  // Four lies about size. One declaration exceeds the limit. Declarations together exceed a
  // 700-byte limit, since 600 bytes of codex plus the other entries pass it. Content is shorter
  // than declared: "echo codex\n" is 11 bytes against 100000. Content is longer than declared: 4
  // MiB of zeros against 1000.
  const std::vector<Case> cases = {
      {"an entry claims 4 GiB", raw_bundle(0xFFFFFFFEu), cvn::kRuntimeSizeLimit,
       prefix + "entry " + codex_js + " declares 4294967294 bytes, more than the limit of 2147483648"},
      {"the entries together exceed the limit", raw_bundle(std::nullopt, std::string(600, 'x')), 700,
       prefix + "the archive declares more than the limit of 700 bytes in all"},
      {"an entry holds less than it declares", raw_bundle(100000), cvn::kRuntimeSizeLimit,
       prefix + "entry " + codex_js + " holds 11 bytes, not the 100000 it declares"},
      {"an entry holds more than it declares", raw_bundle(1000, std::string(4 << 20, '\0')), cvn::kRuntimeSizeLimit,
       prefix + "entry " + codex_js + " holds more than the 1000 bytes it declares"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(sandbox.default_base());
    fs::remove_all(sandbox.resources() / "resources");
    sandbox.add_git();
    fs::create_directories(resource_archive().parent_path());
    write_raw_zip(resource_archive(), c.entries);
    cvn::InstallOptions options;
    // The limit is passed per call, so the small-limit case leaves kRuntimeSizeLimit untouched.
    options.size_limit = c.limit;
    auto result = ensure(options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_FALSE(fs::exists(runtime_dir() / "codex"));
    // runtime_status also reports codex as not installed after each refusal.
    EXPECT_FALSE(row("codex").installed);
    EXPECT_TRUE(fs::is_empty(temp_root())) << "the unpacking directory was left behind";
  }
  // The same archive with honest sizes installs.
  fs::remove_all(sandbox.default_base());
  // The same entries with true sizes install, showing the refusals came from the lies alone.
  write_raw_zip(resource_archive(), raw_bundle(std::nullopt));
  auto honest = ensure();
  ASSERT_TRUE(honest.ok()) << honest.error();
  EXPECT_EQ(read_file(managed_codex(runtime_dir())), "echo codex\n");
}

// Runs work in a forked child and sends back the child's peak resident size through a pipe;
// ru_maxrss counts KiB on Linux. The result is -1 when the pipe fails. It is also -1 when work
// ends the child before it reports, because the parent's read then gets no bytes.
long peak_rss_kib_of_child(const std::function<void()>& work) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    work();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    long peak = usage.ru_maxrss;
    ssize_t written = write(pipe_ends[1], &peak, sizeof peak);
    _exit(written == sizeof peak ? 0 : 1);
  }
  close(pipe_ends[1]);
  long peak = -1;
  if (read(pipe_ends[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(pipe_ends[0]);
  waitpid(child, nullptr, 0);
  return peak;
}

// The second field of /proc/self/statm is the resident page count. Multiplying by the page size in
// KiB gives the current resident size.
long current_rss_kib() {
  std::string statm = read_file("/proc/self/statm");
  long pages = std::stol(statm.substr(statm.find(' ') + 1));
  return pages * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST_F(RuntimeInstallerTest, LyingArchivesAreRefusedWithoutMemoryOrDiskGrowing) {
  sandbox.add_git();
  fs::create_directories(resource_archive().parent_path());
  struct Case {
    std::string name;
    std::vector<RawZipEntry> entries;
  };
  std::vector<Case> cases;
  cases.push_back({"claims 4 GiB", raw_bundle(0xFFFFFFFEu)});
  // 64 MiB of zeros deflate to about 64 KiB and claim 1000 bytes.
  cases.push_back({"unpacks to far more than it claims", raw_bundle(1000, std::string(64u << 20, '\0'))});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The entries hold up to 64 MiB of content. They are freed after writing so that memory counts
    // in neither the baseline nor the child's peak.
    write_raw_zip(resource_archive(), c.entries);
    c.entries.clear();
    c.entries.shrink_to_fit();
    const long before = current_rss_kib();
    bool failed_as_expected = false;
    // The peak is compared with the parent's size just before the fork. The allowance of 32 MiB is
    // half the 64 MiB the second archive inflates to.
    long peak = peak_rss_kib_of_child([&] {
      auto result = ensure();
      if (!result.ok() && result.error().find("解压内置运行环境退出状态异常: entry codex/") == 0) {
        failed_as_expected = true;
      }
      // Any other outcome ends the child before it reports, so the peak stays -1 and the assertion
      // below fails.
      if (!failed_as_expected) _exit(1);
    });
    ASSERT_GT(peak, 0) << "the child did not fail with the size error";
    EXPECT_LT(peak - before, 32 * 1024) << "peak " << peak << " KiB, " << before << " KiB before";
    EXPECT_FALSE(fs::exists(runtime_dir() / "codex"));
    std::uintmax_t written = 0;
    // Files below the whole sandbox, archive included, must stay under 4 MiB, so neither the
    // claimed size nor the inflated data reached disk.
    for (const auto& entry : fs::recursive_directory_iterator(sandbox.root())) {
      if (entry.is_regular_file()) written += entry.file_size();
    }
    EXPECT_LT(written, 4u << 20) << "bytes on disk below the sandbox";
  }
}

TEST_F(RuntimeInstallerTest, KilledOrCancelledInstallationIsRepairedByTheNextOne) {
  struct Case {
    std::string name;
    bool from_archive;
    bool kill;  // else cancel through the flag
    // Decides, at a progress report, that this is the moment.
    std::function<bool(RuntimeInstallerTest&, const cvn::InstallProgress&)> now;
  };
  // The four moments are a kill once codex.js has landed, a kill during the copy from an archive,
  // a cancel during the copy, and a cancel while unpacking. Each predicate is tested at every
  // progress report.
  const std::vector<Case> cases = {
      {"killed right after codex.js was copied", false, true,
       [](RuntimeInstallerTest& t, const cvn::InstallProgress&) { return fs::exists(managed_codex(t.runtime_dir())); }},
      {"killed during the copy from the archive", true, true,
       [](RuntimeInstallerTest&, const cvn::InstallProgress& p) { return p.step == cvn::kCopyStep && p.done > 0; }},
      {"cancelled during the copy", false, false,
       [](RuntimeInstallerTest&, const cvn::InstallProgress& p) { return p.step == cvn::kCopyStep && p.done > 0; }},
      {"cancelled while unpacking", true, false,
       [](RuntimeInstallerTest&, const cvn::InstallProgress& p) { return p.step == cvn::kExtractStep && p.done > 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(sandbox.default_base());
    fs::remove_all(sandbox.resources() / "resources");
    // temp_root is recreated because a killed child can leave its unpacking directory behind.
    fs::remove_all(temp_root());
    fs::create_directories(temp_root());
    sandbox.add_git();
    if (c.from_archive) {
      ship_archive();
    } else {
      write_bundle(resource_bundle());
    }
    std::atomic<bool> cancel{false};
    cvn::InstallOptions options;
    options.cancel = &cancel;
    // A kill is modelled by _exit(9) inside the child. A cancel sets the flag, and the installer
    // turns it into kInstallCancelledText.
    options.progress = [&](const cvn::InstallProgress& progress) {
      if (!c.now(*this, progress)) return;
      if (c.kill) _exit(9);
      cancel = true;
    };
    if (c.kill) {
      // Status 9 shows the callback fired and ended the child, rather than the installer exiting
      // with its own 0 or 1.
      ASSERT_EQ(ensure_in_child(options), 9);
    } else {
      auto stopped = ensure(options);
      ASSERT_FALSE(stopped.ok());
      EXPECT_EQ(stopped.error(), cvn::kInstallCancelledText);
      // A cancel removes what it began; a kill cannot.
      EXPECT_FALSE(fs::exists(runtime_dir() / "node"));
      EXPECT_FALSE(fs::exists(runtime_dir() / "codex"));
      EXPECT_TRUE(fs::is_empty(temp_root()));
    }
    // After either interruption, codex reports as not installed with the repair detail, and no
    // codex shim exists.
    EXPECT_FALSE(row("codex").installed);
    EXPECT_EQ(row("codex").detail, "可从安装包修复");
    EXPECT_FALSE(fs::exists(bin_dir() / "codex"));

    // A plain next call repairs the install: the partial component is replaced and the codex shim
    // is written.
    auto repaired = ensure();
    ASSERT_TRUE(repaired.ok()) << repaired.error();
    EXPECT_TRUE(repaired->installed);
    EXPECT_EQ(read_file(managed_codex(runtime_dir())), "echo \"codex-cli 9.9.9-fixture $*\"\n");
    EXPECT_EQ(repaired->components[2].detail, "客户端运行环境已安装");
    EXPECT_EQ(read_file(bin_dir() / "codex"), cvn::codex_shim_text(runtime_dir()));
  }
}

// Every report of one installation, in order.
struct Reports {
  std::vector<cvn::InstallProgress> all;
  // The callback captures this, so the Reports object must outlive every call made with these
  // options.
  cvn::InstallOptions options() {
    cvn::InstallOptions options;
    options.progress = [this](const cvn::InstallProgress& p) { all.push_back(p); };
    return options;
  }
  // Consecutive reports of the same step collapse into one, so the order of distinct steps can be
  // compared.
  std::vector<std::string_view> steps() const {
    std::vector<std::string_view> steps;
    for (const auto& p : all) {
      if (steps.empty() || steps.back() != p.step) steps.push_back(p.step);
    }
    return steps;
  }
};

// Sums the sizes of the regular files below dir, following file links through is_regular_file.
std::uint64_t file_bytes_below(const fs::path& dir) {
  std::uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

TEST_F(RuntimeInstallerTest, ProgressGrowsToTheTotalOfEachStep) {
  struct Case {
    std::string name;
    bool from_archive;
    std::vector<std::string_view> steps;
  };
  for (const auto& c : {Case{"archive", true, {cvn::kExtractStep, cvn::kCopyStep}},
                        Case{"bundle directory", false, {cvn::kCopyStep}}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(sandbox.default_base());
    fs::remove_all(sandbox.resources() / "resources");
    sandbox.add_git();
    // Many files and one of several chunks, so that each step reports many times.
    auto staging = sandbox.root() / "staging";
    fs::remove_all(staging);
    write_bundle(staging);
    // Forty node files and one 3 MiB codex file make each step report more than forty times. bytes
    // counts all of them.
    for (int i = 0; i < 40; ++i) write_file(staging / "node" / "lib" / ("part" + std::to_string(i)), std::string(5000 + i, 'n'));
    write_file(staging / "codex" / "big.bin", std::string(3u << 20, 'c'));
    const std::uint64_t bytes = file_bytes_below(staging);
    if (c.from_archive) {
      fs::create_directories(resource_archive().parent_path());
      write_zip(staging, resource_archive());
    } else {
      fs::create_directories(resource_bundle().parent_path());
      // The staging tree is moved rather than copied, so bytes still describes the bundle exactly.
      fs::rename(staging, resource_bundle());
    }

    Reports reports;
    auto result = ensure(reports.options());
    ASSERT_TRUE(result.ok()) << result.error();
    // An archive reports extraction and then copying, while a bundle directory reports only
    // copying.
    EXPECT_EQ(reports.steps(), c.steps);
    for (auto step : c.steps) {
      SCOPED_TRACE(std::string(step));
      std::vector<cvn::InstallProgress> seen;
      for (const auto& p : reports.all) {
        if (p.step == step) seen.push_back(p);
      }
      // Within a step, done starts at 0, never falls, and ends at total, and total stays the same
      // throughout. That fixed total is what lets a page show one steady percentage per step.
      ASSERT_GT(seen.size(), 40u);
      EXPECT_EQ(seen.front().done, 0u);
      for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].done, seen[i - 1].done);
        EXPECT_EQ(seen[i].total, seen.front().total);
      }
      EXPECT_EQ(seen.back().done, seen.back().total);
      // Everything the bundle holds is unpacked and copied (git is on the system path).
      EXPECT_EQ(seen.back().total, bytes);
    }
  }
}

}  // namespace
