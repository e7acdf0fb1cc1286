/*
 * Tests how the runtime base directory is decided: by default beside the executable or under local
 * data, or as a custom base read from a JSON settings file, which can also be saved, chosen
 * through a picker and reset. The fixture wraps a RuntimeSandbox with git added. Its machine and
 * env go to each runtime function, and its app stub supplies the executable path, the local data
 * directory and scripted folder picks. The settings file sits in local data, so tests write it
 * directly and read the result back through runtime_paths, comparing the base, runtime and bin
 * directories. Failure cases check the exact message texts or prefixes.
 */
#include "runtime/runtime_settings.hpp"

#include <gtest/gtest.h>

#include "runtime/runtime_installer.hpp"
#include "runtime/runtime_paths.hpp"
#include "support/runtime_fixture.hpp"
#include "support/temp_home.hpp"

namespace {

using cvn::test::kTag;

namespace fs = std::filesystem;
using cvn::test::read_file;
using cvn::test::RuntimeSandbox;
using cvn::test::write_file;

class RuntimeSettingsTest : public ::testing::Test {
 protected:
  // Every test in this fixture starts with git present in the sandbox.
  RuntimeSettingsTest() { sandbox.add_git(); }

  cvn::Result<cvn::RuntimePaths> paths() { return cvn::runtime_paths(sandbox.machine(), sandbox.env()); }
  // The file lives directly under local data; tests write and read it byte for byte to check the
  // exact layout.
  fs::path settings_file() const { return sandbox.local_data() / "runtime-settings.json"; }
  void write_settings(const std::string& text) { write_file(settings_file(), text); }

  // Every runtime operation as the commands run it, each reduced to its error text or "ok".
  std::vector<std::string> every_operation_outcome() {
    auto& m = sandbox.machine();
    auto env = sandbox.env();
    auto text = [](const auto& result) { return result.ok() ? std::string("ok") : result.error(); };
    // Queues a folder for choose_runtime_dir in case it reaches the picker, so any failure it
    // reports comes from earlier steps.
    sandbox.app().picks = {sandbox.root() / "picked"};
    return {text(cvn::runtime_paths(m, env)), text(cvn::runtime_status(m, env)),
            text(cvn::ensure_runtime_internal(m, env)), text(cvn::choose_runtime_dir(m, env))};
  }

  RuntimeSandbox sandbox;
};

TEST_F(RuntimeSettingsTest, DefaultBaseIsBesideAWritableExecutable) {
  // The base must not exist beforehand, so finding it afterwards shows that runtime_paths created
  // it.
  ASSERT_FALSE(fs::exists(sandbox.default_base()));
  auto p = paths();
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->default_runtime_base_dir, sandbox.default_base());
  EXPECT_EQ(p->runtime_base_dir, sandbox.default_base());
  EXPECT_FALSE(p->custom_runtime_base_dir.has_value());
  // runtime_dir nests the tag and "current" under the base, while bin sits directly under the
  // base.
  EXPECT_EQ(p->runtime_dir, sandbox.default_base() / kTag / "current");
  EXPECT_EQ(p->bin_dir, sandbox.default_base() / "bin");
  // Created by the write test, which leaves no test file behind; nothing else is created.
  EXPECT_TRUE(fs::is_directory(sandbox.default_base()));
  EXPECT_TRUE(fs::is_empty(sandbox.default_base()));
}

TEST_F(RuntimeSettingsTest, DefaultFallsBackToLocalDataWhenBesideTheExecutableFails) {
  struct Case {
    std::string name;
    std::function<void(RuntimeSandbox&)> arrange;
  };
  // Arranged so that the failure does not depend on running without root's rights.
  const std::vector<Case> cases = {
      {"runtime beside the executable is a file", [](RuntimeSandbox& s) { write_file(s.default_base(), "x"); }},
      {"the test file cannot be written",
       [](RuntimeSandbox& s) { fs::create_directories(s.default_base() / ".cvn-runtime-write-test"); }},
      {"no executable path", [](RuntimeSandbox& s) { s.app().executable.reset(); }},
      {"executable path without a parent", [](RuntimeSandbox& s) { s.app().executable = "cvn-desktop"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own fresh sandbox, so one broken arrangement cannot leak into the next or
    // into the fixture's sandbox.
    RuntimeSandbox local;
    c.arrange(local);
    auto p = cvn::runtime_paths(local.machine(), local.env());
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->default_runtime_base_dir, local.local_data() / "runtime");
    EXPECT_EQ(p->runtime_dir, local.local_data() / "runtime" / kTag / "current");
    // The fallback is named but not created, unlike the default beside the executable.
    EXPECT_FALSE(fs::exists(local.local_data() / "runtime"));
  }
}

TEST_F(RuntimeSettingsTest, SettingsFileDecidesTheBase) {
  struct Case {
    std::string text;
    std::optional<std::string> custom;  // the base when set
  };
  // A null value, a missing key or only unrelated members all keep the default; any string becomes
  // the custom base.
  const std::vector<Case> cases = {
      {R"({"runtime_base_dir": null})", std::nullopt},
      {"{}", std::nullopt},
      {R"({"other": 1, "more": [true]})", std::nullopt},
      {R"({"runtime_base_dir": "/Volumes/Data/rt"})", "/Volumes/Data/rt"},
      // Taken unchanged: relative, with trailing slash, not existing.
      {R"({"runtime_base_dir": "rt"})", "rt"},
      {R"({"runtime_base_dir": "/data/rt/", "x": null})", "/data/rt/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_settings(c.text);
    auto p = paths();
    ASSERT_TRUE(p.ok()) << p.error();
    ASSERT_EQ(p->custom_runtime_base_dir.has_value(), c.custom.has_value());
    fs::path base = c.custom ? fs::path(*c.custom) : sandbox.default_base();
    EXPECT_EQ(p->runtime_base_dir, base);
    // runtime_dir and bin_dir are compared as text, built from the base with the same joins.
    EXPECT_EQ(p->runtime_dir.string(), (base / kTag / "current").string());
    EXPECT_EQ(p->bin_dir.string(), (base / "bin").string());
  }
  write_settings(R"({"runtime_base_dir": "/Volumes/Data/rt"})");
  auto p = paths();
  EXPECT_EQ(p->runtime_dir.string(), "/Volumes/Data/rt/" + kTag + "/current");
  EXPECT_EQ(p->bin_dir.string(), "/Volumes/Data/rt/bin");
  // A custom base is only reported; resolving paths does not create it.
  EXPECT_FALSE(fs::exists("/Volumes/Data/rt"));
}

TEST_F(RuntimeSettingsTest, UnusableSettingsFileFailsEveryRuntimeOperationUntilReset) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Empty text, non-JSON text and a leading byte order mark are matched only by the shared prefix.
  // Duplicate keys, a non-string value and a non-object root must give exact messages.
  const std::vector<Case> cases = {
      {"", "解析运行环境设置失败: "},
      {"not json", "解析运行环境设置失败: "},
      {"\xEF\xBB\xBF{}", "解析运行环境设置失败: "},
      {R"({"runtime_base_dir": "/a", "runtime_base_dir": "/b"})",
       "解析运行环境设置失败: duplicate member \"runtime_base_dir\""},
      {R"({"runtime_base_dir": 5})", "解析运行环境设置失败: invalid type for \"runtime_base_dir\": expected a string or null"},
      {R"(["/rt"])", "解析运行环境设置失败: invalid type: expected an object with member \"runtime_base_dir\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_settings(c.text);
    for (const auto& outcome : every_operation_outcome()) {
      // Every operation, choose_runtime_dir included, must fail with this same parse message.
      EXPECT_EQ(outcome.substr(0, c.error.size()), c.error);
      // The message must carry some detail after the bare prefix.
      EXPECT_GT(outcome.size(), std::string("解析运行环境设置失败: ").size());
    }
    // Reset rewrites the file without reading it, and its status then reads the new file.
    auto reset = cvn::reset_runtime_dir(sandbox.machine(), sandbox.env());
    ASSERT_TRUE(reset.ok()) << reset.error();
    // The null layout uses a two-space indent and has no trailing newline.
    EXPECT_EQ(read_file(settings_file()), "{\n  \"runtime_base_dir\": null\n}");
    EXPECT_FALSE(reset->custom_runtime_base_dir.has_value());
    EXPECT_TRUE(paths().ok());
  }
}

TEST_F(RuntimeSettingsTest, UnreadableSettingsFileIsAReadFailure) {
  // A directory in place of the file makes the read fail with EISDIR, reported with the
  // read-failure prefix rather than the parse one.
  fs::create_directories(settings_file());
  auto p = paths();
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error(), "读取运行环境设置失败: Is a directory (os error 21)");

  // Bytes that are not UTF-8 are a read failure too, even inside an otherwise valid JSON text.
  fs::remove(settings_file());
  // One text starts with invalid bytes; the other ends a string value with an incomplete multibyte
  // sequence.
  for (const std::string text : {std::string("\xFF\xFE{}"), std::string("{\"runtime_base_dir\": \"/rt/\xC3\"}")}) {
    SCOPED_TRACE(text);
    write_settings(text);
    auto broken = paths();
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), "读取运行环境设置失败: stream did not contain valid UTF-8");
  }
}

TEST_F(RuntimeSettingsTest, MissingLocalDataDirectoryFailsEveryOperation) {
  // Without local data no operation can find the settings file, and saving and resetting fail with
  // the same message.
  sandbox.app().local_data.reset();
  const std::string expected = "定位本机数据目录失败: no local data directory in this test";
  for (const auto& outcome : every_operation_outcome()) EXPECT_EQ(outcome, expected);
  auto saved = cvn::save_settings(sandbox.machine(), {});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), expected);
  auto reset = cvn::reset_runtime_dir(sandbox.machine(), sandbox.env());
  ASSERT_FALSE(reset.ok());
  EXPECT_EQ(reset.error(), expected);
}

TEST_F(RuntimeSettingsTest, SavedFileLayoutIsExact) {
  struct Case {
    std::optional<std::string> dir;
    std::string text;
  };
  // The third case checks JSON escaping of quote, backslash and tab, while non-ASCII characters
  // are written as raw UTF-8.
  const std::vector<Case> cases = {
      {std::nullopt, "{\n  \"runtime_base_dir\": null\n}"},
      {"/Volumes/Data/rt", "{\n  \"runtime_base_dir\": \"/Volumes/Data/rt\"\n}"},
      {"/a \"quoted\"\\dir\t/运行", "{\n  \"runtime_base_dir\": \"/a \\\"quoted\\\"\\\\dir\\t/运行\"\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    cvn::RuntimeSettings settings;
    if (c.dir) settings.runtime_base_dir = *c.dir;
    auto saved = cvn::save_settings(sandbox.machine(), settings);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(read_file(settings_file()), c.text);
    // What is written reads back the same.
    auto p = paths();
    ASSERT_TRUE(p.ok()) << p.error();
    // Reading the file back must give the custom base that was saved, or none for null.
    EXPECT_EQ(p->custom_runtime_base_dir, settings.runtime_base_dir);
  }
}

TEST_F(RuntimeSettingsTest, SaveFailures) {
  // A path that is not UTF-8 cannot be written as JSON; the old file stays.
  write_settings("{\n  \"runtime_base_dir\": null\n}");
  // A 0xFF byte in the path cannot be written as JSON; the save must fail and leave the earlier
  // file untouched.
  auto invalid = cvn::save_settings(sandbox.machine(), {fs::path("/rt/\xFF")});
  ASSERT_FALSE(invalid.ok());
  EXPECT_NE(invalid.error().find("invalid UTF-8 byte"), std::string::npos) << invalid.error();
  EXPECT_EQ(read_file(settings_file()), "{\n  \"runtime_base_dir\": null\n}");

  RuntimeSandbox blocked;
  // A plain file where the local data directory should be makes creating the directory fail.
  write_file(blocked.local_data(), "a file where the directory should be");
  auto no_dir = cvn::save_settings(blocked.machine(), {});
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error().rfind("创建设置目录失败: ", 0), 0u) << no_dir.error();

  RuntimeSandbox unwritable;
  // A directory at the settings file's path makes the write itself fail with EISDIR.
  fs::create_directories(unwritable.local_data() / "runtime-settings.json");
  auto no_write = cvn::save_settings(unwritable.machine(), {});
  ASSERT_FALSE(no_write.ok());
  EXPECT_EQ(no_write.error(), "保存运行环境设置失败: Is a directory (os error 21)");
}

TEST_F(RuntimeSettingsTest, ChoosingAFolderStoresItAndReportsTheNewStatus) {
  // The trailing slash in "rt/" must survive into both the stored text and the reported status.
  auto chosen = sandbox.root() / "elsewhere" / "rt/";
  sandbox.app().picks = {chosen};
  auto result = cvn::choose_runtime_dir(sandbox.machine(), sandbox.env());
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(result->has_value());
  ASSERT_EQ(sandbox.app().pick_calls.size(), 1u);
  EXPECT_EQ(sandbox.app().pick_calls[0].title, "选择 Corvane 运行环境目录");
  // The first picker opens at the default base because no custom base is set yet.
  EXPECT_EQ(sandbox.app().pick_calls[0].start, sandbox.default_base());
  // Stored as picked, trailing slash and all.
  EXPECT_EQ(read_file(settings_file()), "{\n  \"runtime_base_dir\": \"" + chosen.string() + "\"\n}");
  EXPECT_EQ((*result)->custom_runtime_base_dir, chosen.string());
  EXPECT_EQ((*result)->runtime_dir, (chosen / kTag / "current").string());
  // Choosing creates the folder and checks that it can be written, leaving no test file behind.
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_FALSE(fs::exists(chosen / ".cvn-runtime-write-test"));

  // The next picker starts at the chosen base.
  sandbox.app().picks = {std::nullopt};
  auto cancelled = cvn::choose_runtime_dir(sandbox.machine(), sandbox.env());
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  EXPECT_FALSE(cancelled->has_value());
  EXPECT_EQ(sandbox.app().pick_calls[1].start, chosen);
}

TEST_F(RuntimeSettingsTest, ChoosingTheDefaultStoresNull) {
  // Same as the default up to ASCII case and trailing separators.
  auto base = sandbox.default_base().string();
  // Swaps the final "runtime" component for "RunTime//", so it relies on the default base ending
  // in "runtime".
  std::string shouted = base.substr(0, base.size() - std::string("runtime").size()) + "RunTime//";
  for (const auto& pick : {base, base + "/", shouted}) {
    SCOPED_TRACE(pick);
    // Each round starts from a custom base, so storing null is observable.
    write_settings(R"({"runtime_base_dir": "/somewhere/else"})");
    sandbox.app().picks = {fs::path(pick)};
    auto result = cvn::choose_runtime_dir(sandbox.machine(), sandbox.env());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_file(settings_file()), "{\n  \"runtime_base_dir\": null\n}");
    EXPECT_FALSE((*result)->custom_runtime_base_dir.has_value());
  }
}

TEST_F(RuntimeSettingsTest, RefusedChoicesLeaveTheSettingsFileAsItWas) {
  struct Case {
    std::string name;
    std::function<fs::path(RuntimeSandbox&)> pick;
    std::string error;  // prefix
  };
  // A relative pick is rejected outright. A path under a plain file cannot be created. A folder
  // whose test-file name is already taken by a directory fails the write check with EISDIR.
  const std::vector<Case> cases = {
      {"relative folder", [](RuntimeSandbox&) { return fs::path("relative/rt"); }, "运行环境目录必须是绝对路径。"},
      {"folder that cannot be created",
       [](RuntimeSandbox& s) {
         write_file(s.root() / "plain-file", "x");
         return s.root() / "plain-file" / "rt";
       },
       "创建运行环境目录失败: "},
      {"folder that cannot be written",
       [](RuntimeSandbox& s) {
         fs::create_directories(s.root() / "full" / ".cvn-runtime-write-test");
         return s.root() / "full";
       },
       "运行环境目录不可写: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = R"({"runtime_base_dir": "/kept"})";
    write_settings(before);
    sandbox.app().picks = {c.pick(sandbox)};
    auto result = cvn::choose_runtime_dir(sandbox.machine(), sandbox.env());
    ASSERT_FALSE(result.ok());
    // rfind(prefix, 0) == 0 is a starts-with check.
    EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << result.error();
    // A refused choice must leave the file byte for byte as it was.
    EXPECT_EQ(read_file(settings_file()), before);
  }
}

TEST_F(RuntimeSettingsTest, ResetStoresNullAndMovesNothing) {
  write_settings(R"({"runtime_base_dir": "/old/place"})");
  // A file under the default bin shows that reset neither moves nor deletes runtime contents.
  fs::create_directories(sandbox.default_base() / "bin");
  write_file(sandbox.default_base() / "bin" / "node", "kept");
  auto status = cvn::reset_runtime_dir(sandbox.machine(), sandbox.env());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(read_file(settings_file()), "{\n  \"runtime_base_dir\": null\n}");
  EXPECT_EQ(status->runtime_base_dir, sandbox.default_base().string());
  EXPECT_EQ(read_file(sandbox.default_base() / "bin" / "node"), "kept");
}

// Lowercases only ASCII letters, so Ä and Ω stay as written, and strips every trailing '/' or
// '\\', so "/" and "/\\/" become empty. A byte that is not valid UTF-8 becomes the replacement
// character.
TEST(NormalizePathText, ComparesUpToAsciiCaseAndTrailingSeparators) {
  struct Case {
    fs::path path;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"/Users/Ann/RT", "/users/ann/rt"},
      {"/data/rt///", "/data/rt"},
      {"C:\\Data\\", "c:\\data"},
      {"/", ""},
      {"/\\/", ""},
      {"/Daten/ÄRGER/Ω", "/daten/Ärger/Ω"},
      {fs::path("/rt/\xFF"), "/rt/\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(cvn::normalize_path_text(c.path), c.text) << c.path;
}

}  // namespace
