// The config.toml provider rules: golden before/after files, the failures that leave the file
// alone, and fresh values that round-trip (their renderings are tested with the TOML editor).
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "build_config.hpp"
#include "codex/codex_config_writer.hpp"
#include "codex/codex_status.hpp"
#include "support/temp_home.hpp"
#include "support/test_machine.hpp"
#include "support/toml_parse.hpp"

namespace {

namespace fs = std::filesystem;
using cvn::ProviderSettings;

// Field order is model, provider id, base URL, as FreshValuesRoundTrip shows by passing one value
// first and third and reading it back as model and base_url.
const ProviderSettings kSettings{"gpt-5-codex", "corvane", "https://relay.example/v1"};

// Fixtures are read from the source tree through the build's source_dir, not from the build
// directory.
fs::path fixture_dir() { return fs::path(cvn::build::source_dir) / "tests" / "fixtures" / "codex_writer"; }

using cvn::test::parse_or_fail;

// A node's TOML rendering, for comparing values across two documents.
std::string rendered(const toml::node* node) {
  if (node == nullptr) return "<absent>";
  std::ostringstream out;
  node->visit([&out](const auto& value) { out << value; });
  return out.str();
}

// Every fixture pair, including syntax_error and byte_order_mark, must edit without error and
// match byte for byte. The result must then parse, set model, and be judged configured for
// "corvane" by get_codex_status.
TEST(CodexConfigWriter, GoldenFiles) {
  const std::vector<std::string> cases = {
      "no_config",
      "comments_profiles_other_provider",
      "header_provider_env_key",
      "inline_both_levels",
      "inline_entry_under_header",
      "dotted_top_level",
      "dotted_under_header",
      "syntax_error",
      "model_table",
      "crlf",
      "subtables_only",
      "no_final_line_feed",
      "multi_line_values",
      "byte_order_mark",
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
    // The status command, reading the edited file from a home directory, agrees.
    cvn::test::TempDir home;
    cvn::test::TestMachine test;
    test.home.path = home.path();
    cvn::test::write_file(home.path() / ".codex" / "config.toml", *edited);
    auto status = cvn::get_codex_status(test.machine);
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_TRUE(status->configured);
    EXPECT_EQ(status->provider, "corvane");
    const toml::table* entry = doc["model_providers"]["corvane"].as_table();
    ASSERT_NE(entry, nullptr);
    // The edited entry never keeps an env_key, even where the before file had one, and gets
    // requires_openai_auth = true.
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
  // Values from the header_provider_env_key fixture: the provider's own sub-tables and an
  // unrelated table come through the edit unchanged.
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
    // Only keys the before file has are compared, since not every fixture contains all four.
    for (const char* kept : {"profiles", "mcp_servers", "approval_policy", "history"}) {
      if (old_doc.contains(kept)) EXPECT_EQ(rendered(old_doc.get(kept)), rendered(new_doc.get(kept))) << kept;
    }
    const auto* old_other = old_doc["model_providers"].as_table();
    // Without a model_providers table the loop runs over an empty table; corvane, the entry being
    // edited, is skipped, and every other provider must render the same before and after.
    for (const auto& [id, provider] : old_other ? *old_other : toml::table()) {
      if (id.str() != "corvane") {
        EXPECT_EQ(rendered(&provider), rendered(new_doc["model_providers"][id.str()].node())) << id.str();
      }
    }
  }
}

// Every way of writing the provider configuration, combined with every way of writing `model`
// and `model_provider`, with LF and CRLF: the result always parses, selects the provider, keeps
// the other provider's env_key, the profile and the comment lines.
TEST(CodexConfigWriter, EveryFormCombination) {
  struct Form {
    std::string top;       // top-level key/value lines
    std::string sections;  // table sections
    bool has_other;        // holds the provider `other` with env_key "O"
  };
  // Forms of model_providers and of the corvane entry: inline tables, dotted keys, headers,
  // sub-tables only, an empty inline table, an env_key that is itself a table, and quoted keys.
  const std::vector<Form> provider_forms = {
      {"", "", false},
      {"model_providers = { corvane = { base_url = \"o\", env_key = \"K\" }, other = { env_key = \"O\" } }\n", "", true},
      {"model_providers = { corvane.base_url = \"o\", corvane.env_key = \"K\", other.env_key = \"O\" }\n", "", true},
      {"model_providers = { other = { env_key = \"O\" } }\n", "", true},
      {"model_providers = {}\n", "", false},
      {"model_providers.corvane.base_url = \"o\"\nmodel_providers.corvane.env_key = \"K\"\n"
       "model_providers.other.env_key = \"O\"\n",
       "", true},
      {"model_providers.corvane = { env_key = \"K\" }\nmodel_providers.other.env_key = \"O\"\n", "", true},
      {"model_providers.other.env_key = \"O\"\n", "", true},
      {"", "[model_providers]\ncorvane = { env_key = \"K\" }\nother = { env_key = \"O\" }\n", true},
      {"", "[model_providers]\ncorvane.env_key = \"K\"\nother.env_key = \"O\"\n", true},
      {"", "[model_providers]\nother = { env_key = \"O\" }\n[model_providers.corvane]\nenv_key = \"K\"\n", true},
      {"", "[model_providers.corvane]\nenv_key = \"K\"\n[model_providers.other]\nenv_key = \"O\"\n", true},
      {"", "[model_providers.corvane.http_headers]\nX = \"1\"\n[model_providers.other]\nenv_key = \"O\"\n", true},
      {"", "[model_providers]\nother = { env_key = \"O\" }\n", true},
      {"", "[model_providers.other]\nenv_key = \"O\"\n", true},
      {"", "[model_providers]\n[model_providers.corvane]\nname = \"x\"\n", false},
      {"", "[model_providers.corvane]\nbase_url = \"o\"\n[model_providers.corvane.env_key]\nx = 1\n", false},
      {"", "[model_providers.corvane]\n\"base_url\" = \"o\" # quoted key\nwire_api = 'chat'\n", false},
  };
  // Forms of model: absent, a string, or a table written inline, dotted or as headers.
  const std::vector<Form> model_forms = {
      {"", "", false},
      {"model = \"o3\"\n", "", false},
      {"model = { a = 1 }\n", "", false},
      {"model.a = 1\n", "", false},
      {"", "[model]\na = 1\n[model.b]\nc = 2\n", false},
  };
  // Selector absent, pointing at another provider, or not a string.
  const std::vector<std::string> selector_forms = {"", "model_provider = \"other\"\n", "model_provider = 5\n"};

  // 18 provider forms, 5 model forms, 3 selectors and 2 line-end styles make 540 documents.
  for (std::size_t p = 0; p < provider_forms.size(); ++p) {
    for (std::size_t m = 0; m < model_forms.size(); ++m) {
      for (std::size_t s = 0; s < selector_forms.size(); ++s) {
        for (const bool crlf : {false, true}) {
          const auto& provider = provider_forms[p];
          // Top-level keys come before the first header, then a comment, a profile table and the
          // section forms; this order keeps every case valid TOML, which the check below requires
          // of the input.
          std::string text = "# keep me\n" + model_forms[m].top + selector_forms[s] + provider.top +
                             "\n# section comment\n[profiles.a]\nmodel = \"x\"\n" + model_forms[m].sections +
                             provider.sections;
          if (crlf) {
            std::string converted;
            // Every LF becomes CRLF, so the CRLF variant of a case has no bare LF.
            for (const char c : text) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
            text = converted;
          }
          SCOPED_TRACE(text);
          ASSERT_NO_THROW((void)toml::parse(text)) << "the case itself must be valid TOML";
          auto edited = cvn::edit_codex_config(text, kSettings);
          ASSERT_TRUE(edited.ok()) << edited.error();
          const toml::table doc = parse_or_fail(*edited);
          // judge_codex_config works on the text directly, without a home directory.
          EXPECT_TRUE(cvn::judge_codex_config(*edited).configured) << *edited;
          EXPECT_EQ(doc["profiles"]["a"]["model"].value<std::string>(), "x") << *edited;
          if (provider.has_other) EXPECT_EQ(doc["model_providers"]["other"]["env_key"].value<std::string>(), "O");
          const std::string eol = crlf ? "\r\n" : "\n";
          // Comments must survive with the file's own line end, and the section comment must stay
          // directly above [profiles.a].
          EXPECT_NE(edited->find("# keep me" + eol), std::string::npos);
          EXPECT_NE(edited->find("# section comment" + eol + "[profiles.a]" + eol), std::string::npos);
          // The edit keeps the line-end style: the output has CRLF exactly when the input did, and
          // then as many carriage returns as line feeds.
          EXPECT_EQ(crlf, edited->find("\r\n") != std::string::npos);
          if (crlf) EXPECT_EQ(std::count(edited->begin(), edited->end(), '\n'), std::count(edited->begin(), edited->end(), '\r'));
        }
      }
    }
  }
}

// Provider ids needing quoting as TOML keys (space, dot, empty, quotes, backslash, line break,
// non-ASCII) and ids other than an existing entry. Each time model_provider is set to the id, and
// the entry under that exact key gets base_url and no env_key.
TEST(CodexConfigWriter, ProviderIdsThatNeedQuotingAndOtherIds) {
  struct Case {
    std::string text;
    std::string id;
  };
  // TOML keys are case-sensitive, so "Corvane" is not the corvane entry; and with model_provider =
  // "corvane" already set, the id relay-2 replaces the selector.
  const std::vector<Case> cases = {
      {"", "my relay"},
      {"[model_providers.\"my relay\"]\nenv_key = \"X\"\n", "my relay"},
      {"model_providers = { 'a.b' = { env_key = \"X\" } }\n", "a.b"},
      {"model_provider = \"corvane\"\n[model_providers.corvane]\nbase_url = \"x\"\n", "relay-2"},
      {"[model_providers]\n\"Corvane\".base_url = \"x\"\n", "corvane"},
      {"", ""},
      {"[model_providers.\"\"]\nenv_key = \"X\"\n", ""},
      {"", "line\nbreak \"quoted\" \\ é"},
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

// model_providers or the corvane entry being a string, number, array or array of tables fails the
// edit, with a message naming the dotted path of the offending key.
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
  // Values with quotes, backslashes, control characters, line breaks, non-ASCII text, apostrophes
  // and a leading # must come back unchanged once the edited text is parsed.
  const std::vector<std::string> values = {
      "https://relay.example/v1",
      "",
      "quote \" and backslash \\ inside",
      "line\nfeed\ttab\rreturn",
      std::string("nul \x01 bell \x07 del \x7f", 17),
      "非 ASCII – ünïcode 😀",
      "'single'",
      "#not a comment",
  };
  for (const auto& value : values) {
    SCOPED_TRACE(value);
    // The same value serves as model and base_url, written into an empty document.
    ProviderSettings settings{value, "corvane", value};
    auto edited = cvn::edit_codex_config("", settings);
    ASSERT_TRUE(edited.ok()) << edited.error();
    const toml::table doc = parse_or_fail(*edited);
    EXPECT_EQ(doc["model"].value<std::string>(), value);
    EXPECT_EQ(doc["model_providers"]["corvane"]["base_url"].value<std::string>(), value);
  }
}

// Current Codex refuses to start with a top-level `profile` selector: its lines become comments,
// byte for byte behind "# ", and nothing else moves.
TEST(CodexConfigWriter, LegacyProfileIsCommentedOut) {
  // `line` is the original text of the commented lines, without the final line end and without a
  // byte-order mark; nullopt when nothing was changed.
  struct Case {
    std::string name;
    std::string before;
    std::string after;
    std::optional<std::string> line;
  };
  // Only a top-level profile key is commented out; one inside [profiles.x], a [profile] table and
  // unparsable text stay as they are. Each line gets "# " in front, so "  profile='x'" becomes "#
  // profile='x'", and every line of a multi-line value is commented.
  const std::vector<Case> cases = {
      {"none", "model = \"o3\"\n[profiles.x]\nprofile = \"inner\"\n", "model = \"o3\"\n[profiles.x]\nprofile = \"inner\"\n",
       std::nullopt},
      {"selector", "model = \"o3\"\nprofile = \"x\"   # mine\n[profiles.x]\nmodel = \"y\"\n",
       "model = \"o3\"\n# profile = \"x\"   # mine\n[profiles.x]\nmodel = \"y\"\n", "profile = \"x\"   # mine"},
      {"indented, CRLF, last line without line feed", "a = 1\r\n  profile='x'", "a = 1\r\n#   profile='x'",
       "  profile='x'"},
      {"first line after a byte order mark", "\xEF\xBB\xBFprofile = \"x\"\n", "\xEF\xBB\xBF# profile = \"x\"\n",
       "profile = \"x\""},
      {"multi-line value", "profile = \"\"\"\nx\"\"\"\nb = 2\n", "# profile = \"\"\"\n# x\"\"\"\nb = 2\n",
       "profile = \"\"\"\nx\"\"\""},
      {"a table named profile is not the selector", "[profile]\nx = 1\n", "[profile]\nx = 1\n", std::nullopt},
      {"text that does not parse", "profile = \n", "profile = \n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const cvn::LegacyProfileEdit edit = cvn::comment_out_legacy_profile(c.before);
    EXPECT_EQ(edit.text, c.after);
    EXPECT_EQ(edit.line, c.line);
    // Once a line is commented the text must still parse and no longer hold a top-level profile.
    if (c.line) EXPECT_FALSE(parse_or_fail(edit.text).contains("profile"));
  }
}

}  // namespace
