// get_codex_status: the rules on the text, and the file system cases around it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codex/codex_status.hpp"
#include "support/temp_home.hpp"
#include "support/test_machine.hpp"

namespace {

namespace fs = std::filesystem;

struct TextCase {
  std::string name;
  std::string text;
  bool configured;
  std::optional<std::string> provider;
};

// The table fixes what counts as configured: a top-level string model_provider equal to "corvane"
// exactly (case and spaces matter), plus a string base_url, even an empty one, under
// model_providers.corvane in any TOML spelling. Text that fails to parse, including a duplicate
// key, gives false and no provider.
TEST(CodexStatus, RulesOnTheText) {
  // A complete provider table, appended to the rows that only vary the model_provider line.
  const std::string entry = "[model_providers.corvane]\nbase_url = \"https://relay.example\"\n";
  const std::vector<TextCase> cases = {
      {"empty file", "", false, std::nullopt},
      {"provider only", "model_provider = \"corvane\"\n", false, "corvane"},
      {"complete, header table", "model_provider = \"corvane\"\n" + entry, true, "corvane"},
      {"complete, inline table", "model_provider = \"corvane\"\nmodel_providers = { corvane = { base_url = \"u\" } }\n",
       true, "corvane"},
      {"complete, inline entry under header",
       "model_provider = \"corvane\"\n[model_providers]\ncorvane = { base_url = \"u\" }\n", true, "corvane"},
      {"complete, dotted keys", "model_provider = \"corvane\"\nmodel_providers.corvane.base_url = \"u\"\n", true,
       "corvane"},
      {"empty base_url counts", "model_provider = 'corvane'\nmodel_providers.corvane.base_url = ''\n", true,
       "corvane"},
      {"other provider selected", "model_provider = \"openai\"\n" + entry, false, "openai"},
      {"provider as number", "model_provider = 5\n" + entry, false, std::nullopt},
      {"provider as array", "model_provider = [\"corvane\"]\n" + entry, false, std::nullopt},
      {"base_url as number", "model_provider = \"corvane\"\n[model_providers.corvane]\nbase_url = 1\n", false,
       "corvane"},
      {"no base_url", "model_provider = \"corvane\"\n[model_providers.corvane]\nname = \"x\"\n", false, "corvane"},
      {"entry id in other case", "model_provider = \"corvane\"\n[model_providers.Corvane]\nbase_url = \"u\"\n",
       false, "corvane"},
      {"provider in other case", "model_provider = \"Corvane\"\n" + entry, false, "Corvane"},
      {"provider with spaces", "model_provider = \" corvane\"\n" + entry, false, " corvane"},
      {"model_providers not a table", "model_provider = \"corvane\"\nmodel_providers = \"corvane\"\n", false,
       "corvane"},
      {"provider key only inside a table", "[profiles.x]\nmodel_provider = \"corvane\"\n" + entry, false,
       std::nullopt},
      {"syntax error", "model_provider = \"corvane\"\n[model_providers.corvane\nbase_url = \"u\"\n", false,
       std::nullopt},
      {"duplicate key", "model_provider = \"corvane\"\nmodel_provider = \"corvane\"\n" + entry, false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    // All rows share the two expectations below, so the trace is what names the failing case.
    SCOPED_TRACE(c.name);
    const auto verdict = cvn::judge_codex_config(c.text);
    EXPECT_EQ(verdict.configured, c.configured);
    EXPECT_EQ(verdict.provider, c.provider);
  }
}

// Each test gets a fresh temporary home, and SetUp points the test machine's home at it so the
// status is looked up inside that directory.
class CodexStatusFiles : public ::testing::Test {
 protected:
  cvn::test::TempDir home;
  cvn::test::TestMachine test;
  // The expected path is built here on its own, so the JSON comparisons also check how
  // get_codex_status derives it.
  fs::path config() const { return home.path() / ".codex" / "config.toml"; }
  void SetUp() override { test.home.path = home.path(); }
};

// A missing .codex directory is not an error: the result reports where the file would be, with
// exists, configured and provider all empty, and the last check shows the query creates nothing.
TEST_F(CodexStatusFiles, NoCodexHomeGivesTheWouldBePathAndCreatesNothing) {
  auto status = cvn::get_codex_status(test.machine);
  ASSERT_TRUE(status.ok()) << status.error();
  // Comparing the dumped text also fixes the key order and that an absent provider is written as
  // null.
  EXPECT_EQ(cvn::to_json(*status).dump(),
            R"({"config_path":")" + config().string() + R"(","exists":false,"configured":false,"provider":null})");
  EXPECT_FALSE(fs::exists(home.path() / ".codex"));
}

TEST_F(CodexStatusFiles, ConfiguredFile) {
  cvn::test::write_file(config(), "model_provider = \"corvane\"\n[model_providers.corvane]\nbase_url = \"u\"\n");
  auto status = cvn::get_codex_status(test.machine);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(cvn::to_json(*status).dump(),
            R"({"config_path":")" + config().string() + R"(","exists":true,"configured":true,"provider":"corvane"})");
}

// Read failures are errors, each with the "read Codex config: " prefix and the system or decoder
// text. The directory is removed before the next case so that write_file can put a regular file at
// that path.
TEST_F(CodexStatusFiles, UnreadableFilesAreErrors) {
  fs::create_directories(config());
  EXPECT_EQ(cvn::get_codex_status(test.machine).error(), "read Codex config: Is a directory");
  fs::remove(config());

  // A byte that is not valid UTF-8 fails the read itself, before any TOML is parsed.
  cvn::test::write_file(config(), "model_provider = \"corvane\xff\"\n");
  EXPECT_EQ(cvn::get_codex_status(test.machine).error(), "read Codex config: stream did not contain valid UTF-8");

  // Root reads any file, so an unreadable mode only shows for other users.
  if (::geteuid() != 0) {
    // Empty content is enough here, because the mode alone makes the read fail.
    cvn::test::write_file(config(), "");
    fs::permissions(config(), fs::perms::none);
    EXPECT_EQ(cvn::get_codex_status(test.machine).error(), "read Codex config: Permission denied");
  }
}

// Unlike an unreadable file, text that is not valid TOML gives a successful status: the file
// exists but is unconfigured and has no provider.
TEST_F(CodexStatusFiles, SyntaxErrorIsNoError) {
  cvn::test::write_file(config(), "model_provider = \n");
  auto status = cvn::get_codex_status(test.machine);
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->exists);
  EXPECT_FALSE(status->configured);
  EXPECT_EQ(status->provider, std::nullopt);
}

TEST_F(CodexStatusFiles, NoHomeDirectory) {
  // With no home path the call fails at once, before any file is looked at.
  test.home.path.reset();
  EXPECT_EQ(cvn::get_codex_status(test.machine).error(), "cannot locate home directory");
}

}  // namespace
