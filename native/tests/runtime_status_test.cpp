/*
 * Tests cvn::runtime_status, which reports one row each for node, git and codex (in that order),
 * plus readiness, the bundle location, the runtime version and a not-ready message. Each test
 * builds a RuntimeSandbox with system lookup directories, a client PATH directory, a managed
 * runtime under default_base()/kTag/current and resource and source trees. It then calls
 * runtime_status with the sandbox's machine() and env() and compares rows flattened by row_text.
 * Table-driven tests either build a fresh sandbox per case or reset the fixture's bundle trees
 * first, so no case sees another case's files. The file also checks parse_manifest/read_manifest,
 * runtime_not_ready_message, command_lookup_path and the key order of to_json.
 */
#include "runtime/runtime_status.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/runtime_fixture.hpp"
#include "support/temp_home.hpp"

namespace {

using cvn::test::kTag;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cvn::RuntimeComponentStatus;
using cvn::RuntimeStatus;
using cvn::test::BundleContent;
using cvn::test::RuntimeSandbox;
using cvn::test::write_bundle;
using cvn::test::write_executable;
using cvn::test::write_file;
using cvn::test::write_installed_runtime;

// The not-ready message when Node.js and Codex CLI are missing but Git is present; several tests
// expect exactly this text.
const std::string kNotReadyNodeCodex = "运行环境未就绪：缺少 Node.js、Codex CLI。";
// Git's label together with its install hint, as it appears inside a not-ready message.
const std::string kGitWithHint = "Git（请安装 Xcode Command Line Tools 或 Homebrew Git）";

// One row in a compact, comparable form.
std::string row_text(const RuntimeComponentStatus& row) {
  // Fields are printed in a fixed order, and an absent optional prints as "<null>". That keeps a
  // missing version apart from an empty one: a node that runs but prints nothing gives "version=",
  // while a node that cannot run gives "version=<null>".
  return row.name + " installed=" + (row.installed ? "1" : "0") + " bundled=" + (row.bundled ? "1" : "0") +
         " path=" + row.required_path + " version=" + row.version.value_or("<null>") +
         " detail=" + row.detail.value_or("<null>");
}

class RuntimeStatusTest : public ::testing::Test {
 public:
  // A failed result records a non-fatal failure and returns a default RuntimeStatus, so the
  // caller's own assertions report the mismatch.
  RuntimeStatus status() {
    auto result = cvn::runtime_status(sandbox.machine(), sandbox.env());
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : RuntimeStatus{};
  }
  // The managed runtime directory that rows fall back to when no system program answers.
  fs::path runtime_dir() const { return sandbox.default_base() / kTag / "current"; }
  // Each bundle can be a directory named kTag or an archive kTag.zip under resources/runtime, in
  // either the app's resource directory or the source tree; WhereTheBundleIsFound fixes which one
  // wins.
  fs::path resource_bundle() const { return sandbox.resources() / "resources" / "runtime" / kTag; }
  fs::path resource_archive() const { return sandbox.resources() / "resources" / "runtime" / (kTag + ".zip"); }
  fs::path source_bundle() const { return sandbox.source_tree() / "resources" / "runtime" / kTag; }
  fs::path source_archive() const { return sandbox.source_tree() / "resources" / "runtime" / (kTag + ".zip"); }

  RuntimeSandbox sandbox;
};

// A managed runtime and a bundle both exist, yet every row points into the system directory.
// bundled still reports what the bundle carries: node and codex yes, git no.
TEST_F(RuntimeStatusTest, ProgramsOnTheLookupPathWinOverTheRuntimeDirectory) {
  sandbox.add_system_program("node", "v20.1.0");
  sandbox.add_system_program("git", "git version 2.39.5");
  // codex answers on standard error only; the version falls back to it.
  write_executable(sandbox.system_dir() / "codex", "#!/bin/sh\necho 'codex-cli 0.1.0' >&2\n");
  write_installed_runtime(runtime_dir());
  write_bundle(resource_bundle());

  auto s = status();
  ASSERT_EQ(s.components.size(), 3u);
  auto sys = sandbox.system_dir().string();
  EXPECT_EQ(row_text(s.components[0]), "node installed=1 bundled=1 path=" + sys + "/node version=v20.1.0 detail=系统 PATH 已安装");
  EXPECT_EQ(row_text(s.components[1]), "git installed=1 bundled=0 path=" + sys + "/git version=git version 2.39.5 detail=系统 PATH 已安装");
  EXPECT_EQ(row_text(s.components[2]), "codex installed=1 bundled=1 path=" + sys + "/codex version=codex-cli 0.1.0 detail=系统 PATH 已安装");
  EXPECT_TRUE(s.ready);
  EXPECT_TRUE(s.path_configured);
  EXPECT_FALSE(s.message.has_value());
  // The version comes from the managed runtime that write_installed_runtime wrote, not from any
  // system program.
  EXPECT_EQ(s.version, "fixture-1");
}

TEST_F(RuntimeStatusTest, SystemLookupTakesTheFirstCandidateThatAnswers) {
  struct Case {
    std::string name;
    std::function<void(RuntimeSandbox&)> arrange;
    std::string node_row;  // {sys1}/{sys2}/{rt} stand for the directories
  };
  const std::vector<Case> cases = {
      {"broken first candidate, working second",
       [](RuntimeSandbox& s) {
         // Directory 1 holds a node that fails and directory 2 one that works. The row must name
         // directory 2, so a failing probe moves the lookup on to the next candidate.
         s.add_system_program("node", "", 1, false);
         s.add_system_program("node", "v18.0.0", 2);
       },
       "node installed=1 bundled=0 path={sys2}/node version=v18.0.0 detail=系统 PATH 已安装"},
      {"silent program: no version",
       [](RuntimeSandbox& s) { write_executable(s.system_dir() / "node", "#!/bin/sh\nexit 0\n"); },
       "node installed=1 bundled=0 path={sys1}/node version=<null> detail=系统 PATH 已安装"},
      {"every candidate broken",
       [](RuntimeSandbox& s) {
         s.add_system_program("node", "", 1, false);
         s.add_system_program("node", "", 2, false);
       },
       "node installed=0 bundled=0 path={rt}/node/bin/node version=<null> detail=安装包缺少该组件"},
      {"which succeeds with blank lines only",
       [](RuntimeSandbox& s) {
         s.add_system_program("node", "v18.0.0");
         s.replace_which("\\n   \\n\\r\\n");
       },
       "node installed=0 bundled=0 path={rt}/node/bin/node version=<null> detail=安装包缺少该组件"},
      {"which lines with carriage returns and blanks around",
       [](RuntimeSandbox& s) {
         s.add_system_program("node", "v18.0.0", 2);
         s.replace_which("\\n  " + (s.system_dir(2) / "node").string() + "  \\r\\n");
       },
       "node installed=1 bundled=0 path={sys2}/node version=v18.0.0 detail=系统 PATH 已安装"},
  };
  // A fresh sandbox per case, so programs arranged for one case cannot answer in the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeSandbox local;
    c.arrange(local);
    auto result = cvn::runtime_status(local.machine(), local.env());
    ASSERT_TRUE(result.ok()) << result.error();
    std::string expected = c.node_row;
    // Placeholders become this case's real directories. For example, "{rt}/node/bin/node" becomes
    // "<base>/<kTag>/current/node/bin/node".
    for (auto [key, value] : {std::pair{"{sys1}", local.system_dir(1).string()},
                              std::pair{"{sys2}", local.system_dir(2).string()},
                              std::pair{"{rt}", (local.default_base() / kTag / "current").string()}}) {
      // Assigning `at` inside the condition keeps replacing until no occurrence of the key is
      // left.
      for (size_t at; (at = expected.find(key)) != std::string::npos;) expected.replace(at, strlen(key), value);
    }
    EXPECT_EQ(row_text(result->components[0]), expected);
  }
}

TEST_F(RuntimeStatusTest, CandidatePathThatIsNotUtf8IsRunByItsBytesAndShownAsText) {
  // The directory name holds a byte that is not valid UTF-8. The lookup must still run the program
  // by its raw bytes, while required_path carries a valid UTF-8 substitute for that byte.
  auto odd_dir = sandbox.root() / "odd\xFF";
  write_executable(odd_dir / "node", "#!/bin/sh\necho v1.0.0\n");
  sandbox.replace_which((odd_dir / "node").string() + "\\n");
  auto s = status();
  EXPECT_TRUE(s.components[0].installed);
  EXPECT_EQ(s.components[0].required_path, (sandbox.root() / "odd\xEF\xBF\xBD" / "node").string());
  // error_handler_t::strict throws on invalid UTF-8, so this proves that every string in the
  // record is valid text.
  EXPECT_NO_THROW(cvn::to_json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict));
}

TEST_F(RuntimeStatusTest, SystemCandidateIsProbedWithTheClientsOwnPath) {
  // A codex script that needs `node` from its PATH: the client's PATH has none, so the probe
  // fails even though the lookup path would find one.
  sandbox.add_system_program("node", "v20.0.0");
  write_executable(sandbox.system_dir() / "codex", "#!/bin/sh\nexec node --version\n");
  auto s = status();
  // components[2] is codex. Its script runs `node`, which is absent from the client's PATH, so the
  // probe fails.
  EXPECT_FALSE(s.components[2].installed);

  write_executable(sandbox.client_path_dir() / "node", "#!/bin/sh\necho from-client-path\n");
  s = status();
  // The version is the client-path node's output, which proves the probe ran with the client's
  // PATH rather than the lookup path.
  EXPECT_EQ(row_text(s.components[2]),
            "codex installed=1 bundled=0 path=" + (sandbox.system_dir() / "codex").string() +
                " version=from-client-path detail=系统 PATH 已安装");
}

TEST_F(RuntimeStatusTest, HangingProbeIsCutOffAndCountsAsFailed) {
  write_executable(sandbox.system_dir() / "node", "#!/bin/sh\nexec sleep 60\n");
  auto env = sandbox.env();
  // Without a short limit the probe would wait on `sleep 60`. The 10s bound checks that the
  // cut-off happened, and the ok result shows that a timeout counts as a failed probe, not as an
  // error.
  env.probe_limit = 300ms;
  auto started = std::chrono::steady_clock::now();
  auto result = cvn::runtime_status(sandbox.machine(), env);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_FALSE(result->components[0].installed);
}

// Only git is present, next to a bundle directory. Node and codex rows point at their managed
// paths with bundled=1. Nothing is ready and no runtime version exists yet, because no runtime is
// installed.
TEST_F(RuntimeStatusTest, FreshMachineWithBundleListsWhatCanBeRepaired) {
  sandbox.add_git();
  write_bundle(resource_bundle());
  auto s = status();
  auto rt = runtime_dir().string();
  EXPECT_EQ(row_text(s.components[0]), "node installed=0 bundled=1 path=" + rt + "/node/bin/node version=<null> detail=可从安装包修复");
  EXPECT_EQ(row_text(s.components[2]),
            "codex installed=0 bundled=1 path=" + rt + "/codex/node_modules/@openai/codex/bin/codex.js version=<null> detail=可从安装包修复");
  EXPECT_FALSE(s.ready);
  EXPECT_FALSE(s.path_configured);
  EXPECT_EQ(s.message, kNotReadyNodeCodex);
  EXPECT_TRUE(s.bundle_available);
  EXPECT_EQ(s.bundle_dir, resource_bundle().string());
  EXPECT_FALSE(s.version.has_value());
}

TEST_F(RuntimeStatusTest, WhereTheBundleIsFound) {
  struct Case {
    std::string name;
    std::function<void(RuntimeStatusTest&)> arrange;
    std::function<std::optional<std::string>(RuntimeStatusTest&)> bundle_dir;
    std::string node_detail;
    std::string message;
  };
  // The message used when no bundle is found at all. It names kTag and replaces the usual
  // not-ready message.
  auto no_bundle_message = "安装包未包含离线 " + kTag + " Node/Codex runtime。";
  const std::vector<Case> cases = {
      {"no bundle at all", [](RuntimeStatusTest&) {}, [](RuntimeStatusTest&) { return std::nullopt; },
       "安装包缺少该组件", no_bundle_message},
      {"only the archive",
       [](RuntimeStatusTest& t) { write_file(t.resource_archive(), "not inspected"); },
       [](RuntimeStatusTest& t) { return t.resource_archive().string(); }, "可从安装包修复", kNotReadyNodeCodex},
      {"directory without manifest.json is not a bundle",
       [](RuntimeStatusTest& t) { write_bundle(t.resource_bundle(), {.manifest = false}); },
       [](RuntimeStatusTest&) { return std::nullopt; }, "安装包缺少该组件", no_bundle_message},
      {"directory without manifest.json, archive beside it",
       [](RuntimeStatusTest& t) {
         write_bundle(t.resource_bundle(), {.manifest = false});
         write_file(t.resource_archive(), "zip");
       },
       [](RuntimeStatusTest& t) { return t.resource_archive().string(); }, "可从安装包修复", kNotReadyNodeCodex},
      {"resource directory wins over the source tree",
       [](RuntimeStatusTest& t) {
         write_bundle(t.resource_bundle());
         write_bundle(t.source_bundle());
       },
       [](RuntimeStatusTest& t) { return t.resource_bundle().string(); }, "可从安装包修复", kNotReadyNodeCodex},
      {"source tree when the resource directory has none",
       [](RuntimeStatusTest& t) { write_bundle(t.source_bundle()); },
       [](RuntimeStatusTest& t) { return t.source_bundle().string(); }, "可从安装包修复", kNotReadyNodeCodex},
      {"source tree when the resource directory cannot be named",
       [](RuntimeStatusTest& t) {
         t.sandbox.app().resources.reset();
         write_file(t.source_archive(), "zip");
       },
       [](RuntimeStatusTest& t) { return t.source_archive().string(); }, "可从安装包修复", kNotReadyNodeCodex},
      {"bundle directory lacking node: the archive still supplies it",
       [](RuntimeStatusTest& t) {
         // The directory lacks node while an archive exists in the source tree. bundle_dir still
         // names the directory, yet node is bundled because the archive supplies it.
         write_bundle(t.resource_bundle(), {.node = false});
         write_file(t.source_archive(), "zip");
       },
       [](RuntimeStatusTest& t) { return t.resource_bundle().string(); }, "可从安装包修复", kNotReadyNodeCodex},
      {"bundle directory lacking node and no archive",
       [](RuntimeStatusTest& t) { write_bundle(t.resource_bundle(), {.node = false}); },
       [](RuntimeStatusTest& t) { return t.resource_bundle().string(); }, "安装包缺少该组件", kNotReadyNodeCodex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The arrange and bundle_dir lambdas take the fixture, so that they reach its path helpers and
    // sandbox.
    RuntimeStatusTest* t = this;
    // Both trees are wiped and resources restored, since one case resets it. Every case then
    // starts with no bundle anywhere.
    fs::remove_all(sandbox.resources() / "resources");
    fs::remove_all(sandbox.source_tree() / "resources");
    sandbox.app().resources = sandbox.resources();
    sandbox.add_git();
    c.arrange(*t);
    auto s = status();
    EXPECT_EQ(s.bundle_dir, c.bundle_dir(*t));
    EXPECT_EQ(s.bundle_available, s.bundle_dir.has_value());
    EXPECT_EQ(s.components[0].detail, c.node_detail);
    // A row is bundled exactly when its detail is the one that marks it repairable from the
    // bundle.
    EXPECT_EQ(s.components[0].bundled, c.node_detail == "可从安装包修复");
    // Git is never taken from a bundle, whatever the case arranges.
    EXPECT_FALSE(s.components[1].bundled);
    EXPECT_EQ(s.message, c.message);
  }
}

TEST_F(RuntimeStatusTest, MissingGitIsNamedWithItsHint) {
  write_bundle(resource_bundle());
  auto s = status();
  // No git anywhere. The row points at runtime_dir()/git and its detail carries the install hint.
  EXPECT_EQ(row_text(s.components[1]), "git installed=0 bundled=0 path=" + (runtime_dir() / "git").string() +
                                           " version=<null> detail=请先安装 Xcode Command Line Tools 或 Homebrew Git");
  // Missing components are listed in table order, with Git placed between Node.js and Codex CLI.
  EXPECT_EQ(s.message, "运行环境未就绪：缺少 Node.js、" + kGitWithHint + "、Codex CLI。");
}

TEST_F(RuntimeStatusTest, CopiesInTheRuntimeDirectoryAreProbed) {
  struct Case {
    std::string name;
    std::string node_script;
    fs::perms node_mode;
    std::optional<std::string> node_version;
    std::optional<std::string> codex_version;
  };
  // Answers --version with padded text, which the probe must trim to "v22.0.0-fixture". Any other
  // arguments go to /bin/sh, so the managed codex entry can run through it.
  const std::string fixture_node =
      "#!/bin/sh\ncase \"$1\" in\n  --version) echo ' v22.0.0-fixture ' ;;\n  *) exec /bin/sh \"$@\" ;;\nesac\n";
  const std::vector<Case> cases = {
      {"working copies", fixture_node, static_cast<fs::perms>(0755), "v22.0.0-fixture",
       "codex-cli 9.9.9-fixture --version"},
      {"node that prints nothing", "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\nexec /bin/sh \"$@\"\n",
       static_cast<fs::perms>(0755), "", "codex-cli 9.9.9-fixture --version"},
      // Cannot run: still installed, but no version; codex then needs a node from the lookup path.
      {"node that cannot run", fixture_node, static_cast<fs::perms>(0644), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeSandbox local;
    local.add_git();
    auto rt = local.default_base() / kTag / "current";
    // This version, not the default "fixture-1", must come back as result->version.
    write_installed_runtime(rt, {.version = "installed-7"});
    // Replaces the managed node with this case's script and mode. Mode 0644 makes it unrunnable
    // while it still exists.
    write_executable(rt / "node" / "bin" / "node", c.node_script, c.node_mode);
    auto result = cvn::runtime_status(local.machine(), local.env());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(row_text(result->components[0]),
              "node installed=1 bundled=0 path=" + (rt / "node/bin/node").string() +
                  " version=" + c.node_version.value_or("<null>") + " detail=客户端运行环境已安装");
    EXPECT_EQ(result->components[2].version, c.codex_version);
    EXPECT_TRUE(result->components[2].installed);
    EXPECT_EQ(result->version, "installed-7");
    // All three cases are ready. A managed node that exists counts as installed even when its
    // probe yields no version.
    EXPECT_TRUE(result->ready);
    EXPECT_FALSE(result->message.has_value());
  }
}

TEST_F(RuntimeStatusTest, ManagedCodexFallsBackToANodeOnItsLookupPath) {
  sandbox.add_git();
  auto rt = runtime_dir();
  write_installed_runtime(rt, {.node = false});
  // No managed node: "node" is looked up along the runtime's node/bin, the fixed directories
  // and the client's PATH.
  write_executable(sandbox.system_dir(2) / "node", "#!/bin/sh\n[ \"$1\" = --version ] && exit 1\nexec /bin/sh \"$@\"\n");
  auto s = status();
  EXPECT_FALSE(s.components[0].installed);
  EXPECT_TRUE(s.components[2].installed);
  EXPECT_EQ(s.components[2].version, "codex-cli 9.9.9-fixture --version");
}

// The version member must be a string and is required. platform defaults to empty, extra members
// are ignored, and duplicate members, non-objects and empty text are refused. Leading byte-order
// marks are skipped, even two of them.
TEST(RuntimeManifest, ParsesWhatTheBundleShips) {
  struct Case {
    std::string text;
    std::optional<std::string> version;  // nullopt: an error
    std::string platform;
  };
  const std::vector<Case> cases = {
      {R"({"version":"1.0","platform":"linux-x64"})", "1.0", "linux-x64"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"version\":\"bom\"}", "bom", ""},
      {R"({"version":"1.0","extra":[1,2]})", "1.0", ""},
      {R"({"platform":"linux-x64"})", std::nullopt, ""},
      {R"({"version":"1","version":"2"})", std::nullopt, ""},
      {R"({"version":1})", std::nullopt, ""},
      {R"(["version"])", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto manifest = cvn::parse_manifest(c.text);
    ASSERT_EQ(manifest.ok(), c.version.has_value()) << (manifest.ok() ? "" : manifest.error());
    if (!manifest.ok()) continue;
    EXPECT_EQ(manifest->version, *c.version);
    EXPECT_EQ(manifest->platform, c.platform);
  }

  // read_manifest reads manifest.json in the given directory. Its errors name the failed step:
  // reading carries the OS error text, parsing carries the parser's complaint.
  cvn::test::TempDir dir;
  auto missing = cvn::read_manifest(dir.path());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "读取 runtime manifest 失败: No such file or directory (os error 2)");
  write_file(dir.path() / "manifest.json", R"({"version":"1","version":"2"})");
  auto duplicate = cvn::read_manifest(dir.path());
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error(), "解析 runtime manifest 失败: duplicate member \"version\"");
}

TEST(RuntimeNotReadyMessage, ListsMissingComponentsInTableOrder) {
  // Rows are built with only name, label and installed set. The message depends on these alone.
  auto rows = [](bool node, bool git, bool codex) {
    return std::vector<RuntimeComponentStatus>{{"node", "Node.js", node}, {"git", "Git", git}, {"codex", "Codex CLI", codex}};
  };
  EXPECT_EQ(cvn::runtime_not_ready_message(rows(false, true, false)), kNotReadyNodeCodex);
  EXPECT_EQ(cvn::runtime_not_ready_message(rows(true, false, true)), "运行环境未就绪：缺少 " + kGitWithHint + "。");
  EXPECT_EQ(cvn::runtime_not_ready_message(rows(false, false, true)), "运行环境未就绪：缺少 Node.js、" + kGitWithHint + "。");
}

// With client_path unset, only the fixed directories are used. An empty client_path still appends
// a separator, giving a trailing empty entry. A non-empty one is appended as-is, so duplicates
// such as /usr/bin stay.
TEST(RuntimeLookupPath, FixedDirectoriesComeFirst) {
  cvn::RuntimeEnvironment env;
  env.fixed_lookup_dirs = std::string(cvn::kFixedLookupDirs);
  EXPECT_EQ(cvn::command_lookup_path(env), "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
  env.client_path = "";
  EXPECT_EQ(cvn::command_lookup_path(env), "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:");
  env.client_path = "/home/u/bin:/usr/bin";
  EXPECT_EQ(cvn::command_lookup_path(env), "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/home/u/bin:/usr/bin");
}

TEST_F(RuntimeStatusTest, JsonRecordHasEveryKeyInOrder) {
  sandbox.add_git();
  auto json = cvn::to_json(status());
  std::vector<std::string> keys;
  // Iteration order of the returned JSON must match the listed order, not an alphabetical one.
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"platform", "runtime_base_dir", "default_runtime_base_dir",
                                            "custom_runtime_base_dir", "runtime_dir", "bin_dir", "bundle_dir",
                                            "bundle_available", "ready", "path_configured", "version",
                                            "components", "message"}));
  EXPECT_EQ(json["platform"], kTag);
  // Null here because no custom base directory is configured and no runtime is installed.
  EXPECT_TRUE(json["custom_runtime_base_dir"].is_null());
  EXPECT_TRUE(json["version"].is_null());
  // A component serializes its members in struct order, with the version and detail probed from
  // the sandbox's git.
  EXPECT_EQ(json["components"][1].dump(),
            R"({"name":"git","label":"Git","installed":true,"bundled":false,"required_path":")" +
                (sandbox.system_dir() / "git").string() +
                R"(","version":"git version 2.0.0-fixture","detail":"系统 PATH 已安装"})");
}

}  // namespace
