#include "runtime/runtime_installer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "runtime/runtime_shims.hpp"
#include "support/runtime_fixture.hpp"
#include "support/temp_home.hpp"

namespace {

using cvn::test::kForeignTag;
using cvn::test::kTag;

namespace fs = std::filesystem;
using cvn::test::BundleContent;
using cvn::test::read_file;
using cvn::test::RuntimeSandbox;
using cvn::test::write_bundle;
using cvn::test::write_executable;
using cvn::test::write_file;
using cvn::test::write_zip;

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }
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

  cvn::Result<cvn::EnsureRuntimeResult> ensure() { return cvn::ensure_runtime_internal(sandbox.machine(), sandbox.env()); }
  fs::path temp_root() const { return sandbox.root() / "tmp"; }
  fs::path runtime_dir() const { return sandbox.default_base() / kTag / "current"; }
  fs::path bin_dir() const { return sandbox.default_base() / "bin"; }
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
  for (const char* name : {"node", "codex", "git"}) write_file(bin_dir() / name, "stale");

  auto result = ensure();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->ready);
  EXPECT_FALSE(result->installed);
  EXPECT_FALSE(result->repaired);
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
    ASSERT_EQ(result->components.size(), 3u);
    EXPECT_EQ(result->components[0].detail, "客户端运行环境已安装");
    EXPECT_EQ(result->components[0].version, "v22.0.0-fixture");
    EXPECT_EQ(result->components[2].detail, "客户端运行环境已安装");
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
  auto base = sandbox.root() / "it's \"here\" $HOME";
  write_file(sandbox.local_data() / "runtime-settings.json",
             "{\"runtime_base_dir\": " + nlohmann::json(base.string()).dump() + "}");
  auto result = ensure();
  ASSERT_TRUE(result.ok()) << result.error();
  auto rt = base / kTag / "current";
  auto node_shim = read_file(base / "bin" / "node");
  EXPECT_EQ(node_shim, "#!/bin/sh\nCVN_RUNTIME='" + sandbox.root().string() +
                           "/it'\\''s \"here\" $HOME/" + kTag + "/current'\nexec \"$CVN_RUNTIME/node/bin/node\" \"$@\"\n");
  EXPECT_EQ(run_shim(sandbox, base / "bin" / "node", {"--version"}), "v22.0.0-fixture\n");
  EXPECT_EQ(run_shim(sandbox, base / "bin" / "codex", {"--version", "two words"}),
            "codex-cli 9.9.9-fixture --version two words\n");
}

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
  write_executable(sandbox.system_dir() / "node",
                   "#!/bin/sh\ncase \"$1\" in\n  --version) echo v20.0.0-system ;;\n  *) exec /bin/sh \"$@\" ;;\nesac\n");
  sandbox.add_git();
  write_bundle(resource_bundle());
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
         write_file(t.resource_archive(), "this is not a zip archive at all");
       },
       "解压内置运行环境失败: Unrecognized archive format", false},
      {"archive cut short",
       [](RuntimeInstallerTest& t) {
         t.sandbox.add_git();
         t.ship_archive();
         auto whole = read_file(t.resource_archive());
         write_file(t.resource_archive(), whole.substr(0, whole.size() / 2));
       },
       "解压内置运行环境退出状态异常: ", false},
      {"bundle with a codex directory but no entry script",
       [](RuntimeInstallerTest& t) {
         t.sandbox.add_git();
         write_bundle(t.resource_bundle());
         fs::remove(managed_codex(t.resource_bundle()));
       },
       "运行环境未就绪：缺少 Codex CLI。", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeInstallerTest* t = this;
    fs::remove_all(sandbox.resources() / "resources");
    fs::remove_all(sandbox.default_base());
    fs::remove_all(sandbox.system_dir());
    fs::create_directories(sandbox.system_dir());
    c.arrange(*t);
    auto result = ensure();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << result.error();
    EXPECT_EQ(fs::exists(bin_dir() / "node"), c.shims_written);
    EXPECT_TRUE(fs::is_empty(temp_root())) << "the unpacking directory was left behind";
  }
}

TEST_F(RuntimeInstallerTest, NodeCopiedBeforeTheMissingCodexStaysAndIsReusedNextTime) {
  sandbox.add_git();
  write_bundle(resource_bundle(), {.codex = false});
  ASSERT_FALSE(ensure().ok());
  EXPECT_TRUE(fs::exists(runtime_dir() / "node" / "bin" / "node"));
  // The bundle is completed: only codex is copied now.
  write_bundle(resource_bundle());
  write_file(runtime_dir() / "node" / "marker", "from the first call");
  auto result = ensure();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(read_file(runtime_dir() / "node" / "marker"), "from the first call");
}

TEST_F(RuntimeInstallerTest, PartlyCopiedComponentIsReplacedWhole) {
  sandbox.add_git();
  write_bundle(resource_bundle());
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
      if (!c.accepted) EXPECT_EQ(result->error(), "运行环境平台不匹配：需要 " + kTag + "，安装后是 " + kForeignTag);
    }
    // A mismatch leaves the copied files in place.
    EXPECT_TRUE(fs::exists(runtime_dir() / "node" / "bin" / "node"));
  }
}

TEST_F(RuntimeInstallerTest, StrayGitShimIsRemoved) {
  sandbox.add_git();
  write_bundle(resource_bundle());
  write_executable(bin_dir() / "git", "#!/bin/sh\necho fake git\n");
  ASSERT_TRUE(ensure().ok());
  EXPECT_FALSE(fs::exists(bin_dir() / "git"));
}

TEST_F(RuntimeInstallerTest, MissingBundleIsNoErrorWhenNothingIsMissing) {
  sandbox.add_git();
  write_bundle(runtime_dir(), {.version = "already"});
  auto result = ensure();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->installed);
  EXPECT_EQ(result->version, "already");
  EXPECT_TRUE(fs::exists(bin_dir() / "node"));
}

TEST_F(RuntimeInstallerTest, ArchiveEntriesCannotEscapeTheUnpackingDirectory) {
  sandbox.add_git();
  fs::create_directories(resource_archive().parent_path());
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

  auto result = ensure();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rfind("解压内置运行环境退出状态异常: entry outside the target directory", 0), 0u)
      << result.error();
  EXPECT_FALSE(fs::exists(temp_root().parent_path() / "escaped-file"));
  EXPECT_FALSE(fs::exists(temp_root() / "escaped-file"));
  EXPECT_TRUE(fs::is_empty(temp_root()));
}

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
  EXPECT_EQ(missing.error(), "读取目录失败: No such file or directory (os error 2)");

  write_file(dir.path() / "blocker", "file");
  auto blocked = cvn::copy_dir_all(source, dir.path() / "blocker" / "target");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().rfind("创建目录失败: ", 0), 0u) << blocked.error();
}

TEST(WriteOrRemoveShim, ReportsWhichShimFailed) {
  cvn::test::TempDir dir;
  auto shim = dir.path() / "node";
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
  auto write_failed = cvn::write_or_remove_shim(dir.path() / "codex", true, "x", "codex");
  ASSERT_FALSE(write_failed.ok());
  EXPECT_EQ(write_failed.error(), "写入 codex 命令入口失败: Is a directory (os error 21)");

  write_file(dir.path() / "git" / "inside", "x");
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
  EXPECT_EQ(cvn::to_json(result).dump(),
            R"({"ready":true,"installed":true,"repaired":false,"runtime_base_dir":"/b",)"
            R"("runtime_dir":"/b/linux-x64/current","bin_dir":"/b/bin","version":null,"components":[]})");
}

}  // namespace
