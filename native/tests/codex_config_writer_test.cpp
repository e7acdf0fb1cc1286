// The config.toml editor: golden before/after files, the failures that leave the file alone, and
// the renderings of fresh values.
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "build_config.hpp"
#include "main/codex_config_writer.hpp"
#include "main/codex_status.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using cvn::ProviderSettings;

const ProviderSettings kSettings{"gpt-5-codex", "corvane", "https://relay.example/v1"};

fs::path fixture_dir() { return fs::path(cvn::build::source_dir) / "tests" / "fixtures" / "codex_writer"; }

toml::table parse_or_fail(const std::string& text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    ADD_FAILURE() << "does not parse: " << error << "\n" << text;
    return {};
  }
}

// A node's TOML rendering, for comparing values across two documents.
std::string rendered(const toml::node* node) {
  if (node == nullptr) return "<absent>";
  std::ostringstream out;
  node->visit([&out](const auto& value) { out << value; });
  return out.str();
}

TEST(CodexConfigWriter, GoldenFiles) {
  const std::vector<std::string> cases = {
      "no_config",          "comments_profiles_other_provider", "header_provider_env_key",
      "inline_both_levels", "inline_entry_under_header",        "dotted_top_level",
      "dotted_under_header", "syntax_error",                    "model_table",
      "crlf",               "subtables_only",                   "no_final_line_feed",
      "multi_line_values",
  };
  for (const auto& name : cases) {
    SCOPED_TRACE(name);
    const std::string before = cvn::test::read_file(fixture_dir() / (name + ".before.toml"));
    const std::string expected = cvn::test::read_file(fixture_dir() / (name + ".after.toml"));
    auto edited = cvn::edit_codex_config(before, kSettings);
    ASSERT_TRUE(edited.ok()) << edited.error();
    EXPECT_EQ(*edited, expected);

    const toml::table doc = parse_or_fail(*edited);
    EXPECT_EQ(doc["model"].value<std::string>(), "gpt-5-codex");
    const auto verdict = cvn::judge_codex_config(*edited);
    EXPECT_TRUE(verdict.configured);
    EXPECT_EQ(verdict.provider, "corvane");
    const toml::table* entry = doc["model_providers"]["corvane"].as_table();
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->contains("env_key"));
    EXPECT_EQ((*entry)["requires_openai_auth"].value<bool>(), true);
  }
}

// Everything outside the edited keys survives with its values: other providers (with their
// env_key), profiles and the provider's own extra keys.
TEST(CodexConfigWriter, KeepsWhatItDoesNotName) {
  const std::string before = cvn::test::read_file(fixture_dir() / "header_provider_env_key.before.toml");
  auto edited = cvn::edit_codex_config(before, kSettings);
  ASSERT_TRUE(edited.ok()) << edited.error();
  const toml::table doc = parse_or_fail(*edited);
  EXPECT_EQ(doc["model_providers"]["corvane"]["query_params"]["api-version"].value<std::string>(), "2025-01-01");
  EXPECT_EQ(doc["model_providers"]["corvane"]["http_headers"]["X-Team"].value<std::string>(), "blue");
  EXPECT_EQ(doc["tui"]["notifications"].value<bool>(), true);

  for (const char* name : {"comments_profiles_other_provider", "inline_both_levels", "dotted_top_level",
                           "dotted_under_header", "subtables_only", "crlf"}) {
    SCOPED_TRACE(name);
    const std::string text = cvn::test::read_file(fixture_dir() / (std::string(name) + ".before.toml"));
    const toml::table old_doc = parse_or_fail(text);
    auto result = cvn::edit_codex_config(text, kSettings);
    ASSERT_TRUE(result.ok()) << result.error();
    const toml::table new_doc = parse_or_fail(*result);
    for (const char* kept : {"profiles", "mcp_servers", "approval_policy", "history"}) {
      if (old_doc.contains(kept)) EXPECT_EQ(rendered(old_doc.get(kept)), rendered(new_doc.get(kept))) << kept;
    }
    const auto* old_other = old_doc["model_providers"].as_table();
    for (const auto& [id, provider] : old_other ? *old_other : toml::table()) {
      if (id.str() != "corvane") {
        EXPECT_EQ(rendered(&provider), rendered(new_doc["model_providers"][id.str()].node())) << id.str();
      }
    }
  }
}

TEST(CodexConfigWriter, ProviderIdsThatNeedQuotingAndOtherIds) {
  struct Case {
    std::string text;
    std::string id;
  };
  const std::vector<Case> cases = {
      {"", "my relay"},
      {"[model_providers.\"my relay\"]\nenv_key = \"X\"\n", "my relay"},
      {"model_providers = { 'a.b' = { env_key = \"X\" } }\n", "a.b"},
      {"model_provider = \"corvane\"\n[model_providers.corvane]\nbase_url = \"x\"\n", "relay-2"},
      {"[model_providers]\n\"Corvane\".base_url = \"x\"\n", "corvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.id);
    ProviderSettings settings = kSettings;
    settings.provider_id = c.id;
    auto edited = cvn::edit_codex_config(c.text, settings);
    ASSERT_TRUE(edited.ok()) << edited.error();
    const toml::table doc = parse_or_fail(*edited);
    EXPECT_EQ(doc["model_provider"].value<std::string>(), c.id);
    EXPECT_EQ(doc["model_providers"][c.id]["base_url"].value<std::string>(), "https://relay.example/v1");
    EXPECT_FALSE(doc["model_providers"][c.id]["env_key"]);
  }
}

TEST(CodexConfigWriter, EntriesThatAreNotTablesFail) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"model_providers = \"corvane\"\n", "edit Codex config: model_providers is not a table"},
      {"model_providers = [1, 2]\n", "edit Codex config: model_providers is not a table"},
      {"[[model_providers]]\nname = \"x\"\n", "edit Codex config: model_providers is not a table"},
      {"[model_providers]\ncorvane = 5\n", "edit Codex config: model_providers.corvane is not a table"},
      {"model_providers = { corvane = \"x\" }\n", "edit Codex config: model_providers.corvane is not a table"},
      {"[[model_providers.corvane]]\nbase_url = \"x\"\n", "edit Codex config: model_providers.corvane is not a table"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto edited = cvn::edit_codex_config(text, kSettings);
    ASSERT_FALSE(edited.ok());
    EXPECT_EQ(edited.error(), error);
  }
}

TEST(CodexConfigWriter, FreshValuesRoundTrip) {
  const std::vector<std::string> values = {
      "https://relay.example/v1", "", "quote \" and backslash \\ inside", "line\nfeed\ttab\rreturn",
      std::string("nul \x01 bell \x07 del \x7f", 17), "非 ASCII – ünïcode 😀", "'single'", "#not a comment",
  };
  for (const auto& value : values) {
    SCOPED_TRACE(value);
    ProviderSettings settings{value, "corvane", value};
    auto edited = cvn::edit_codex_config("", settings);
    ASSERT_TRUE(edited.ok()) << edited.error();
    const toml::table doc = parse_or_fail(*edited);
    EXPECT_EQ(doc["model"].value<std::string>(), value);
    EXPECT_EQ(doc["model_providers"]["corvane"]["base_url"].value<std::string>(), value);
  }
  EXPECT_EQ(cvn::toml_key("corvane"), "corvane");
  EXPECT_EQ(cvn::toml_key("relay-2_b"), "relay-2_b");
  EXPECT_EQ(cvn::toml_key("a.b"), "\"a.b\"");
  EXPECT_EQ(cvn::toml_key(""), "\"\"");
}

TEST(CodexConfigWriter, BackupNames) {
  using namespace std::chrono;
  const std::vector<std::pair<system_clock::time_point, std::string>> cases = {
      {sys_days{2026y / 12 / 12} + 14h + 5min + 9s, "config.cvn-backup-20261212140509.toml"},
      {sys_days{2025y / 1 / 2} + 23h + 59min + 59s + 999ms, "config.cvn-backup-20250102235959.toml"},
      {sys_days{1999y / 12 / 31}, "config.cvn-backup-19991231000000.toml"},
  };
  for (const auto& [at, name] : cases) EXPECT_EQ(cvn::backup_file_name(at), name);
}

}  // namespace
