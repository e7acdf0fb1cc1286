// auth.json and corvane.env: contents, merge rules, variable names, file modes, and what a shell
// makes of the env file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "codex/codex_files.hpp"
#include "support/child_process.hpp"
#include "support/temp_home.hpp"
#include "support/test_machine.hpp"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary home, set as the test machine's home, with helpers for the
// three paths under .codex it touches.
class CodexFiles : public ::testing::Test {
 protected:
  cvn::test::TempDir home;
  cvn::test::TestMachine test;
  fs::path codex() const { return home.path() / ".codex"; }
  fs::path auth() const { return codex() / "auth.json"; }
  fs::path env() const { return codex() / "corvane.env"; }
  void SetUp() override { test.home.path = home.path(); }
};

using cvn::test::mode_of;

// Anything that is not exactly one JSON object in valid UTF-8 is replaced by an object holding
// only the new key. This includes a byte-order mark and trailing text. An object keeps every
// member at any depth. Members are written sorted by bytes, so "B" < "OPENAI_API_KEY" < "_" < "a",
// with two-space indent and a final newline.
TEST_F(CodexFiles, AuthMergeAndLayout) {
  struct Case {
    std::string name;
    std::optional<std::string> old;
    std::string expected;
  };
  const std::string only_key = "{\n  \"OPENAI_API_KEY\": \"sk-new\"\n}\n";
  const std::vector<Case> cases = {
      {"no file", std::nullopt, only_key},
      {"empty file", "", only_key},
      {"array", "[1, 2]", only_key},
      {"broken JSON", "{\"a\": ", only_key},
      {"null", "null", only_key},
      {"string", "\"x\"", only_key},
      {"trailing garbage", "{\"a\": 1} x", only_key},
      {"not UTF-8", "{\"a\": \"\xff\"}", only_key},
      {"byte-order mark before an object", "\xEF\xBB\xBF{\"a\": 1}", only_key},
      {"members kept at any depth, sorted by byte order, last duplicate wins",
       R"({"tokens": {"z": [3, {"b": true, "a": null}], "id": "x"}, "B": 1, "a": "é", "_": {}, "e": [],
           "OPENAI_API_KEY": 42, "dup": 1, "dup": 2, "big": 18446744073709551615, "neg": -9223372036854775808,
           "f": 1.5})",
       "{\n"
       "  \"B\": 1,\n"
       "  \"OPENAI_API_KEY\": \"sk-new\",\n"
       "  \"_\": {},\n"
       "  \"a\": \"é\",\n"
       "  \"big\": 18446744073709551615,\n"
       "  \"dup\": 2,\n"
       "  \"e\": [],\n"
       "  \"f\": 1.5,\n"
       "  \"neg\": -9223372036854775808,\n"
       "  \"tokens\": {\n"
       "    \"id\": \"x\",\n"
       "    \"z\": [\n"
       "      3,\n"
       "      {\n"
       "        \"a\": null,\n"
       "        \"b\": true\n"
       "      }\n"
       "    ]\n"
       "  }\n"
       "}\n"},
      {"escaping", "{\"q\": \"a\\\"b\\\\c\\n\\u0001\"}",
       "{\n  \"OPENAI_API_KEY\": \"sk-new\",\n  \"q\": \"a\\\"b\\\\c\\n\\u0001\"\n}\n"},
  };
  // .codex is removed, so each case starts from its own old file or none at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(codex());
    if (c.old) cvn::test::write_file(auth(), *c.old);
    ASSERT_TRUE(cvn::write_codex_auth(test.machine, "sk-new", test.clock.at).ok());
    EXPECT_EQ(cvn::test::read_file(auth()), c.expected);
    // Every write leaves auth.json at 0600, whatever old file was there.
    EXPECT_EQ(mode_of(auth()), 0600u);
  }
}

// Codex sends the key only in API-key mode, and the old file (tokens and all) is kept aside
// before anything in it changes.
TEST_F(CodexFiles, AuthModeAndBackup) {
  // The tokens must survive the write byte-for-byte in value, even though the mode around them
  // changes.
  const std::string tokens = R"({"id_token": "h.p.s", "refresh_token": "rt"})";
  struct Case {
    std::string name;
    std::optional<std::string> old;
    std::string expected;
    bool backed_up;
  };
  // Any auth_mode member, of any type, becomes "apikey"; a file without one gets none, even with
  // tokens. A backup is made only when an old file exists and its bytes differ from the new
  // content.
  const std::vector<Case> cases = {
      {"no file: nothing to back up", std::nullopt, "{\n  \"OPENAI_API_KEY\": \"sk-new\"\n}\n", false},
      {"ChatGPT sign-in: API-key mode, tokens kept",
       R"({"auth_mode": "chatgpt", "OPENAI_API_KEY": null, "tokens": )" + tokens + "}",
       "{\n  \"OPENAI_API_KEY\": \"sk-new\",\n  \"auth_mode\": \"apikey\",\n  \"tokens\": {\n    \"id_token\": "
       "\"h.p.s\",\n    \"refresh_token\": \"rt\"\n  }\n}\n",
       true},
      {"a mode of another type", R"({"auth_mode": null})",
       "{\n  \"OPENAI_API_KEY\": \"sk-new\",\n  \"auth_mode\": \"apikey\"\n}\n", true},
      {"API-key mode stays", R"({"auth_mode": "apikey", "OPENAI_API_KEY": "sk-old"})",
       "{\n  \"OPENAI_API_KEY\": \"sk-new\",\n  \"auth_mode\": \"apikey\"\n}\n", true},
      {"tokens without a mode get none", R"({"tokens": {}})",
       "{\n  \"OPENAI_API_KEY\": \"sk-new\",\n  \"tokens\": {}\n}\n", true},
      {"unchanged content: no backup", "{\n  \"OPENAI_API_KEY\": \"sk-new\"\n}\n",
       "{\n  \"OPENAI_API_KEY\": \"sk-new\"\n}\n", false},
      {"bytes that are not UTF-8 are kept in the backup", "\xff\xfe{", "{\n  \"OPENAI_API_KEY\": \"sk-new\"\n}\n",
       true},
  };
  // The name is built from the clock value set next, so the test knows exactly which file a backup
  // lands in.
  const fs::path backup = codex() / "auth.cvn-backup-20261212140509.json";
  test.clock.at = std::chrono::sys_days{std::chrono::year{2026} / 12 / 12} + std::chrono::hours{14} +
                  std::chrono::minutes{5} + std::chrono::seconds{9};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(codex());
    if (c.old) {
      cvn::test::write_file(auth(), *c.old);
      // The old file is made 0644, so a 0600 backup shows that the backup's mode is set, not
      // copied from the original.
      fs::permissions(auth(), fs::perms(0644));
    }
    ASSERT_TRUE(cvn::write_codex_auth(test.machine, "sk-new", test.clock.at).ok());
    EXPECT_EQ(cvn::test::read_file(auth()), c.expected);
    EXPECT_EQ(fs::exists(backup), c.backed_up);
    if (c.backed_up) {
      EXPECT_EQ(cvn::test::read_file(backup), *c.old);
      EXPECT_EQ(mode_of(backup), 0600u);
    }
  }
}

// A directory at the auth.json path makes the read fail. The write must then stop without touching
// it or leaving any other file.
TEST_F(CodexFiles, AuthThatCannotBeReadIsNotReplaced) {
  fs::create_directories(auth());
  EXPECT_EQ(cvn::write_codex_auth(test.machine, "k", test.clock.at).error(), "read Codex auth: Is a directory");
  EXPECT_TRUE(fs::is_directory(auth()));
  // Nothing else beside the lock file.
  EXPECT_EQ(std::distance(fs::directory_iterator(codex()), fs::directory_iterator()), 2);
  // The lock file exists even after the failure, so it is taken before auth.json is read.
  EXPECT_TRUE(fs::exists(codex() / ".corvane.lock"));
}

// Blank keys are rejected before anything touches the disk, so even .codex is not created. U+3000,
// the ideographic space, counts as blank.
TEST_F(CodexFiles, BlankKeyWritesNothing) {
  for (const char* key : {"", "   ", "\n\t", "\u3000"}) {
    EXPECT_EQ(cvn::write_codex_auth(test.machine, key, test.clock.at).error(), "api key is required");
  }
  EXPECT_FALSE(fs::exists(codex()));
}

TEST_F(CodexFiles, NoHomeDirectory) {
  test.home.path.reset();
  EXPECT_EQ(cvn::write_codex_auth(test.machine, "k", test.clock.at).error(), "cannot locate home directory");
  EXPECT_EQ(cvn::set_user_env(test.machine, "A", "k").error(), "cannot locate home directory");
}

// A plain file at .codex makes directory creation fail. Each writer's error begins with its own
// prefix.
TEST_F(CodexFiles, CodexHomeThatCannotBeCreated) {
  cvn::test::write_file(codex(), "a file where the directory should be");
  EXPECT_TRUE(cvn::write_codex_auth(test.machine, "k", test.clock.at).error().starts_with("create Codex auth dir: "));
  EXPECT_TRUE(cvn::set_user_env(test.machine, "A", "k").error().starts_with("create Codex env dir: "));
}

TEST_F(CodexFiles, ExistingFilesAreNarrowedTo0600) {
  cvn::test::write_file(auth(), "{\"a\": 1}");
  cvn::test::write_file(env(), "export OLD='x'\nexport OTHER='y'\n");
  fs::permissions(auth(), fs::perms(0644));
  fs::permissions(env(), fs::perms(0666));
  ASSERT_TRUE(cvn::write_codex_auth(test.machine, "k", test.clock.at).ok());
  ASSERT_TRUE(cvn::set_user_env(test.machine, "CVN_API_KEY", "k").ok());
  EXPECT_EQ(mode_of(auth()), 0600u);
  EXPECT_EQ(mode_of(env()), 0600u);
  // The env file is rewritten with only the variable being set; OLD and OTHER are not kept.
  EXPECT_EQ(cvn::test::read_file(env()), "export CVN_API_KEY='k'\n");
}

// When the write itself fails, the key is nowhere: the old files are as they were and the
// temporary files (private from their creation) are gone. A file size limit of zero makes every
// write fail.
TEST_F(CodexFiles, AFailedWriteLeavesTheOldFiles) {
  cvn::test::write_file(auth(), "{\"a\": 1}");
  cvn::test::write_file(env(), "export OLD='x'\n");
  fs::permissions(auth(), fs::perms(0644));
  fs::permissions(env(), fs::perms(0644));
  // A zero umask means that a private mode seen on a temporary file must come from the writer
  // itself, not from the umask.
  const mode_t old_mask = ::umask(0);
  // It sits in a unique_ptr so that reset() can lift the limit at a chosen point, before the
  // checks below read and list the files.
  auto limit = std::make_unique<cvn::test::FileSizeLimit>(0);

  const auto auth_result = cvn::write_codex_auth(test.machine, "sk-secret", test.clock.at);
  const auto env_result = cvn::set_user_env(test.machine, "CVN_API_KEY", "sk-secret");

  limit.reset();
  ::umask(old_mask);

  // The backup of auth.json is the first write that fails.
  EXPECT_EQ(auth_result.error(), "write Codex auth backup: File too large");
  EXPECT_EQ(env_result.error(), "write Codex env file: File too large");
  EXPECT_EQ(cvn::test::read_file(auth()), "{\"a\": 1}");
  EXPECT_EQ(cvn::test::read_file(env()), "export OLD='x'\n");
  // The old mode is kept too, so the narrowing to 0600 did not happen before the failed write.
  EXPECT_EQ(mode_of(auth()), 0644u);
  // No file left beside the lock holds the key, which also covers any partial temporary file.
  for (const auto& entry : fs::directory_iterator(codex())) {
    if (entry.path().filename() == ".corvane.lock") continue;
    EXPECT_EQ(cvn::test::read_file(entry.path()).find("sk-secret"), std::string::npos) << entry.path();
  }
  // Three entries remain, namely auth.json, corvane.env and the lock, so no temporary file is left
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(codex()), fs::directory_iterator()), 3);
}

// With a zero umask, the 0600 modes on files that did not exist before come from the writers.
TEST_F(CodexFiles, NewFilesAre0600AndTheCodexHomeIsCreated) {
  const mode_t old_mask = ::umask(0);
  const auto auth_result = cvn::write_codex_auth(test.machine, "k", test.clock.at);
  const auto env_result = cvn::set_user_env(test.machine, "CVN_API_KEY", "k");
  ::umask(old_mask);
  ASSERT_TRUE(auth_result.ok());
  ASSERT_TRUE(env_result.ok());
  EXPECT_EQ(mode_of(auth()), 0600u);
  EXPECT_EQ(mode_of(env()), 0600u);
}

// Each call replaces the file, so only its own line is expected. Values go in single quotes: a
// quote inside becomes '\'' and newlines are written as they are. Dollars, backticks and
// backslashes stay literal within the quotes.
TEST_F(CodexFiles, EnvLines) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"CVN_API_KEY", "sk-1", "export CVN_API_KEY='sk-1'\n"},
      {"CVN_API_KEY", "", "export CVN_API_KEY=''\n"},
      {"_a1", "it's", "export _a1='it'\\''s'\n"},
      {"K", "two\nlines", "export K='two\nlines'\n"},
      {"K", "$HOME \"x\" \\n `id`", "export K='$HOME \"x\" \\n `id`'\n"},
  };
  for (const auto& [name, value, line] : cases) {
    ASSERT_TRUE(cvn::set_user_env(test.machine, name, value).ok());
    EXPECT_EQ(cvn::test::read_file(env()), line);
  }
}

// A valid name starts with an ASCII letter or '_', followed by ASCII letters, digits or '_'. The
// empty name has its own message, and any other invalid name is echoed in the error.
TEST_F(CodexFiles, VariableNames) {
  for (const char* valid : {"CVN_API_KEY", "_a1", "a", "_", "Z9_z"}) {
    EXPECT_TRUE(cvn::set_user_env(test.machine, valid, "v").ok()) << valid;
  }
  EXPECT_EQ(cvn::set_user_env(test.machine, "", "v").error(), "environment variable name is required");
  for (const char* invalid : {"1ABC", "A-B", "A B", " A", "A ", "ÄPI", "A=B", "A.B", "A\n"}) {
    EXPECT_EQ(cvn::set_user_env(test.machine, invalid, "v").error(),
              std::string("invalid environment variable name: ") + invalid);
  }
}

// The value is read straight from the pipe, not through command substitution, so trailing newlines
// in the value survive. printf %s adds nothing and interprets nothing. Reads go 256 bytes at a
// time until fread returns 0.
std::string shell_value_after_sourcing(const fs::path& file, const std::string& name) {
  // For the name CVN_API_KEY and the file /t/e it runs: /bin/sh -c '. "$0"; printf %s
  // "$CVN_API_KEY"' '/t/e'. The file path arrives as $0.
  const std::string command = "/bin/sh -c '. \"$0\"; printf %s \"$" + name + "\"' '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string out;
  char buffer[256];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

// A round trip through a real shell: the value read back must equal the value written, including
// empty values, quotes, expansions, control characters, trailing newlines and multi-byte text.
TEST_F(CodexFiles, SourcingTheEnvFileGivesExactlyTheValue) {
  const std::vector<std::string> values = {
      "sk-abc123",
      "",
      "it's 'quoted'",
      "say \"hi\"",
      "back\\slash \\n \\\\",
      "$HOME ${PATH} $(id) `id`",
      "line\nfeed\n\n",
      "非 ASCII – ünïcode 😀",
      "'",
      "''\\''",
      "  spaces  ",
      "tab\tand;semicolon&|<>",
  };
  for (const auto& value : values) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(cvn::set_user_env(test.machine, "CVN_API_KEY", value).ok());
    EXPECT_EQ(shell_value_after_sourcing(env(), "CVN_API_KEY"), value);
  }
}

}  // namespace
