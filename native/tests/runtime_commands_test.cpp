/*
 * Drives the runtime commands through handle_command against a sandboxed machine, the same way the
 * page calls them. A broken settings file makes each runtime command fail until reset_runtime_dir
 * rewrites it. A cancelled picker answers null and writes nothing. A chosen folder is stored and
 * then reported. A missing local data directory reaches the page as an error string.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/commands.hpp"
#include "support/runtime_fixture.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using cvn::test::read_file;
using cvn::test::RuntimeSandbox;
using cvn::test::write_file;

// The answer as the page sees it.
std::string answer(RuntimeSandbox& sandbox, const std::string& name) {
  // Each command is sent with an empty JSON object as its arguments. The answer is flattened to
  // "ok <json>", "error <json>" or "not handled", so one string comparison covers both the status
  // and the payload.
  auto a = cvn::handle_command(name, "{}", false, sandbox.machine());
  if (!a.handled) return "not handled";
  return (a.ok ? "ok " : "error ") + a.json;
}

TEST(RuntimeCommands, BrokenSettingsFailEveryRuntimeCommandUntilReset) {
  RuntimeSandbox sandbox;
  auto settings = sandbox.local_data() / "runtime-settings.json";
  // The JSON is cut off after the key, so parsing the settings fails.
  write_file(settings, "{\"runtime_base_dir\": ");
  for (const char* name : {"get_runtime_status", "ensure_runtime", "choose_runtime_dir"}) {
    SCOPED_TRACE(name);
    auto text = answer(sandbox, name);
    EXPECT_EQ(text.rfind("error \"解析运行环境设置失败: ", 0), 0u) << text;
  }
  // The parse error comes before the picker, so choose_runtime_dir fails without recording a pick
  // call.
  EXPECT_TRUE(sandbox.app().pick_calls.empty());

  auto reset = answer(sandbox, "reset_runtime_dir");
  ASSERT_EQ(reset.rfind("ok ", 0), 0u) << reset;
  auto status = nlohmann::json::parse(reset.substr(3));
  EXPECT_TRUE(status["custom_runtime_base_dir"].is_null());
  EXPECT_EQ(status["runtime_base_dir"], sandbox.default_base().string());
  EXPECT_EQ(status["components"].size(), 3u);
  // Reset writes indented JSON with a null base. That file parses again, which is why the
  // following status call succeeds.
  EXPECT_EQ(read_file(settings), "{\n  \"runtime_base_dir\": null\n}");
  EXPECT_EQ(answer(sandbox, "get_runtime_status").rfind("ok {\"platform\":", 0), 0u);
}

TEST(RuntimeCommands, CancelledPickerAnswersNullAndWritesNothing) {
  RuntimeSandbox sandbox;
  EXPECT_EQ(answer(sandbox, "choose_runtime_dir"), "ok null");
  EXPECT_EQ(sandbox.app().pick_calls.size(), 1u);
  // No settings file appears, so a cancel leaves the disk unchanged.
  EXPECT_FALSE(fs::exists(sandbox.local_data() / "runtime-settings.json"));
}

TEST(RuntimeCommands, ChosenFolderIsStoredAndReported) {
  RuntimeSandbox sandbox;
  auto chosen = sandbox.root() / "picked";
  sandbox.app().picks = {chosen};
  auto text = answer(sandbox, "choose_runtime_dir");
  ASSERT_EQ(text.rfind("ok ", 0), 0u) << text;
  auto status = nlohmann::json::parse(text.substr(3));
  EXPECT_EQ(status["custom_runtime_base_dir"], chosen.string());
  EXPECT_EQ(status["bin_dir"], (chosen / "bin").string());
}

TEST(RuntimeCommands, FailuresReachThePageAsText) {
  RuntimeSandbox sandbox;
  // Clearing the sandbox's local data makes locating the data directory fail. All four commands
  // then return the same quoted error, with the sandbox's reason appended.
  sandbox.app().local_data.reset();
  const std::string expected = "error \"定位本机数据目录失败: no local data directory in this test\"";
  for (const char* name : {"get_runtime_status", "ensure_runtime", "choose_runtime_dir", "reset_runtime_dir"}) {
    EXPECT_EQ(answer(sandbox, name), expected) << name;
  }
}

}  // namespace
