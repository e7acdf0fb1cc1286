/*
 * Tests for handle_command, the dispatcher that takes a command name, its argument text and a
 * bytes flag, and for the CommandArgs and answer_result helpers it relies on. Each fixture test
 * runs invocations against a test machine whose home is a temporary directory and whose credential
 * store can be made to fail or throw. Each answer is compared in one text form: "ok <json>",
 * "error <json>" or "not handled". Argument faults are checked key by key in a fixed order, and
 * only the first fault is reported. The last tests call CommandArgs and answer_result directly.
 */
#include "app/commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_args.hpp"
#include "app/session_store.hpp"
#include "support/temp_home.hpp"
#include "support/test_machine.hpp"

namespace {

using nlohmann::json;

// The answer as the page sees it: "ok <json>", "error <json>" or "not handled".
std::string answer_text(const cvn::CommandAnswer& answer) {
  // An unhandled answer is shown without its payload.
  if (!answer.handled) return "not handled";
  return (answer.ok ? "ok " : "error ") + answer.json;
}

// Errors travel as a JSON string, so dump() adds the quotes and escapes.
std::string error_answer(const std::string& text) { return "error " + json(text).dump(); }

// bytes marks a binary IPC payload in place of JSON argument text; expected uses answer_text's
// form.
struct Invocation {
  std::string name;
  std::string args;
  bool bytes = false;
  std::string expected;
};

class CommandsTest : public ::testing::Test {
 protected:
  // Points the fixture's home at the temporary directory before any test body runs.
  CommandsTest() { fixture.home.path = home.path(); }

  std::string invoke(const Invocation& invocation) {
    return answer_text(cvn::handle_command(invocation.name, invocation.args, invocation.bytes, fixture.machine));
  }

  void expect_all(const std::vector<Invocation>& invocations) {
    for (const auto& invocation : invocations) {
      // All invocations share one expectation, so the message names the one that failed.
      EXPECT_EQ(invoke(invocation), invocation.expected)
          << invocation.name << " " << invocation.args << (invocation.bytes ? " (bytes)" : "");
    }
  }

  // load_session writes api_base as build_api_base() whatever apiBase was saved, so "x" and ""
  // both read back as that value.
  std::string saved_record(const std::string& members) const {
    return "ok {\"api_base\":" + json(cvn::build_api_base()).dump() + "," + members + "}";
  }

  cvn::test::TempDir home;
  cvn::test::TestMachine fixture;
};

// Only the exact name is handled. A different case, a surrounding space, a hyphen or an empty name
// gives "not handled", not an error. load_session with nothing saved answers null.
TEST_F(CommandsTest, NamesMatchExactly) {
  EXPECT_EQ(cvn::command_not_found_text("Load_Session"), "Command Load_Session not found");
  expect_all({
      {"Load_Session", "{}", false, "not handled"},
      {"LOAD_SESSION", "{}", false, "not handled"},
      {" load_session", "{}", false, "not handled"},
      {"load_session ", "{}", false, "not handled"},
      {"load-session", "{}", false, "not handled"},
      {"", "{}", false, "not handled"},
      {"load_session", "{}", false, "ok null"},
  });
}

// The timestamp must be a JSON string; a number gives a type error. A file named
// config.cvn-backup-<timestamp>.toml is listed with the model_provider read from it. Restoring it
// replaces config.toml and reports a fresh backup timestamp taken from the machine's clock, which
// here reads as the Unix epoch in YYYYMMDDhhmmss form.
TEST_F(CommandsTest, BackupCommands) {
  expect_all({
      {"list_codex_backups", "{}", false, "ok []"},
      {"restore_codex_backup", "{}", false,
       error_answer("invalid args `timestamp` for command `restore_codex_backup`: command restore_codex_backup "
                    "missing required key timestamp")},
      {"restore_codex_backup", R"({"timestamp":20261201080000})", false,
       error_answer("invalid args `timestamp` for command `restore_codex_backup`: invalid type: integer "
                    "`20261201080000`, expected a string")},
      {"restore_codex_backup", R"({"timestamp":"20261201080000"})", false,
       error_answer("restore Codex backup: no backup with timestamp 20261201080000")},
  });
  const auto codex = home.path() / ".codex";
  cvn::test::write_file(codex / "config.toml", "model = \"gpt-5-codex\"\n");
  cvn::test::write_file(codex / "config.cvn-backup-20261201080000.toml", "model_provider = \"mine\"\n");
  expect_all({
      {"list_codex_backups", "{}", false,
       "ok [{\"timestamp\":\"20261201080000\",\"config_path\":" +
           json((codex / "config.cvn-backup-20261201080000.toml").string()).dump() +
           ",\"auth_path\":null,\"model_provider\":\"mine\",\"has_chatgpt_login\":false}]"},
      {"restore_codex_backup", R"({"timestamp":"20261201080000"})", false,
       "ok {\"config_path\":" + json((codex / "config.toml").string()).dump() +
           ",\"auth_path\":null,\"backup_timestamp\":\"19700101000000\"}"},
  });
  // The restored text is the backup's, byte for byte.
  EXPECT_EQ(cvn::test::read_file(codex / "config.toml"), "model_provider = \"mine\"\n");
}

// From these rows the keys are checked in this order: apiBase, accessToken, then the optional
// refreshToken, expiresAt and refreshExpiresAt, then email. Null is refused for the required keys.
// A bytes payload fails at the first required key. A token that is blank after trimming (here
// ASCII spaces and U+3000) passes the type checks and is refused as a missing session.
TEST_F(CommandsTest, SaveSessionArgumentsAreTakenInOrderWithExactErrorTexts) {
  expect_all({
      {"save_session", R"({"accessToken":"t","email":""})", false,
       error_answer("invalid args `apiBase` for command `save_session`: command save_session missing required key apiBase")},
      // Several faults: only the first key in order is reported.
      {"save_session", R"({"accessToken":5,"refreshToken":5})", false,
       error_answer("invalid args `apiBase` for command `save_session`: command save_session missing required key apiBase")},
      {"save_session", R"({"apiBase":"x","accessToken":null,"email":5})", false,
       error_answer("invalid args `accessToken` for command `save_session`: invalid type: null, expected a string")},
      {"save_session", R"({"apiBase":"x","accessToken":"t"})", false,
       error_answer("invalid args `email` for command `save_session`: command save_session missing required key email")},
      {"save_session", R"({"apiBase":"x","accessToken":"t","refreshToken":5,"email":""})", false,
       error_answer("invalid args `refreshToken` for command `save_session`: invalid type: integer `5`, expected a string")},
      {"save_session", R"({"apiBase":"x","accessToken":"t","expiresAt":-3})", false,
       error_answer("invalid args `expiresAt` for command `save_session`: invalid type: integer `-3`, expected a string")},
      {"save_session", R"({"apiBase":"x","accessToken":"t","refreshExpiresAt":1.5,"email":""})", false,
       error_answer("invalid args `refreshExpiresAt` for command `save_session`: invalid type: floating point `1.5`, expected a string")},
      {"save_session", R"({"apiBase":true,"accessToken":"t","email":""})", false,
       error_answer("invalid args `apiBase` for command `save_session`: invalid type: boolean `true`, expected a string")},
      {"save_session", R"({"apiBase":"x","accessToken":[],"email":""})", false,
       error_answer("invalid args `accessToken` for command `save_session`: invalid type: sequence, expected a string")},
      {"save_session", R"({"apiBase":"x","accessToken":"t","email":{}})", false,
       error_answer("invalid args `email` for command `save_session`: invalid type: map, expected a string")},
      {"save_session", R"({"apiBase":"x","accessToken":"t","email":null})", false,
       error_answer("invalid args `email` for command `save_session`: invalid type: null, expected a string")},
      {"save_session", R"({"apiBase":"x","accessToken":"t","email":""})", true,
       error_answer("invalid args `apiBase` for command `save_session`: command save_session expected a value for key apiBase but the IPC call used a bytes payload")},
      // Something that is not an argument object has no members.
      {"save_session", "[1,2]", false,
       error_answer("invalid args `apiBase` for command `save_session`: command save_session missing required key apiBase")},
      {"save_session", "not json", false,
       error_answer("invalid args `apiBase` for command `save_session`: command save_session missing required key apiBase")},
      {"save_session", R"({"apiBase":"x","accessToken":" \u3000 ","email":"a@b.c"})", false,
       error_answer("login session is required")},
  });
  // None of the refused invocations wrote anything.
  EXPECT_EQ(fixture.credentials.size(), 0u);
}

// Saved texts are trimmed ("  t  " reads back as "t"), and a blank email or empty refreshToken is
// stored as null. Each save replaces the whole record, and release_channel is always "prod" here.
// load_session and clear_session read no arguments, so any argument text is accepted.
TEST_F(CommandsTest, SessionRoundTripThroughTheCommands) {
  expect_all({
      {"load_session", "{}", false, "ok null"},
      // No arguments to take: a bytes payload or an unreadable argument text does not matter.
      {"load_session", "", true, "ok null"},
      {"clear_session", "not json", false, "ok null"},
      {"save_session", R"({"apiBase":"x","accessToken":"  t  ","email":" "})", false, "ok null"},
      {"load_session", "{}", false,
       saved_record(R"("access_token":"t","refresh_token":null,"expires_at":null,"refresh_expires_at":null,"email":null,"release_channel":"prod")")},
      // Null and missing optional texts are both absent; the empty email is accepted; unread
      // members are ignored whatever their value.
      {"save_session",
       R"({"email":"","refreshToken":null,"apiBase":"","accessToken":"t2","expiresAt":" 2030 ","skipRuntime":"yes","extra":{"a":[1]}})",
       false, "ok null"},
      {"load_session", R"({"ignored":5})", false,
       saved_record(R"("access_token":"t2","refresh_token":null,"expires_at":"2030","refresh_expires_at":null,"email":null,"release_channel":"prod")")},
      {"save_session", R"({"apiBase":"x","accessToken":"t3","refreshToken":"","refreshExpiresAt":"r","email":"u@example.com"})",
       false, "ok null"},
      {"load_session", "{}", false,
       saved_record(R"("access_token":"t3","refresh_token":null,"expires_at":null,"refresh_expires_at":"r","email":"u@example.com","release_channel":"prod")")},
      {"clear_session", "{}", false, "ok null"},
      {"load_session", "{}", false, "ok null"},
  });
}

// A store that cannot be opened fails all three commands with the same text, under the "open
// credential entry: " prefix.
TEST_F(CommandsTest, OperationFailuresPassThroughUnchanged) {
  fixture.credentials.fail(cvn::test::FakeCredentialStore::Operation::open,
                           "Couldn't access platform secure storage: no bus");
  expect_all({
      {"load_session", "{}", false, error_answer("open credential entry: Couldn't access platform secure storage: no bus")},
      {"clear_session", "{}", false, error_answer("open credential entry: Couldn't access platform secure storage: no bus")},
      {"save_session", R"({"apiBase":"x","accessToken":"t","email":""})", false,
       error_answer("open credential entry: Couldn't access platform secure storage: no bus")},
  });

  // A stored text that is not UTF-8 cannot be decoded; the error still travels as a JSON string.
  fixture.credentials.clear_failures();
  // The stored record holds a byte that is not UTF-8. Only the error's prefix is checked, because
  // the line and column text comes from the JSON parser.
  fixture.credentials.put("Corvane", "default", "{\"api_base\":\"\xFF\"}");
  const auto answer = cvn::handle_command("load_session", "{}", false, fixture.machine);
  ASSERT_TRUE(answer.handled);
  ASSERT_FALSE(answer.ok);
  // Parsing the answer shows that it is still valid JSON despite the bad byte in the cause.
  const json text = json::parse(answer.json);
  ASSERT_TRUE(text.is_string());
  EXPECT_EQ(text.get<std::string>().rfind("decode stored session: parse error at line 1, column ", 0), 0u)
      << text.get<std::string>();
}

// A thrown std::exception becomes an error answer with its message. Anything else thrown becomes
// "unexpected failure in command <name>".
TEST_F(CommandsTest, NothingThrownReachesTheCaller) {
  using Throws = cvn::test::FakeCredentialStore::Throws;
  fixture.credentials.throw_on_open(Throws::std_exception);
  expect_all({{"load_session", "{}", false, error_answer("store exploded")},
              {"save_session", R"({"apiBase":"x","accessToken":"t","email":""})", false, error_answer("store exploded")}});
  fixture.credentials.throw_on_open(Throws::other);
  expect_all({{"clear_session", "{}", false, error_answer("unexpected failure in command clear_session")}});
}

// ordered_json keeps insertion order, so b comes before a, and the dump is compact.
TEST(AnswerResult, WritesCompactJsonOrTheWritersDescription) {
  nlohmann::ordered_json record;
  record["b"] = "x";
  record["a"] = nullptr;
  record["c"] = {{"z", true}, {"y", 2}};
  const cvn::CommandAnswer written = cvn::answer_result(record);
  EXPECT_EQ(answer_text(written), R"(ok {"b":"x","a":null,"c":{"z":true,"y":2}})");

  nlohmann::ordered_json not_utf8;
  // The dump fails on the string, and the writer's message becomes the error. Index 9 is where the
  // bad byte sits: "cd '/tmp/" is nine characters.
  not_utf8["command"] = "cd '/tmp/\xFF'";
  EXPECT_EQ(answer_text(cvn::answer_result(not_utf8)),
            error_answer("invalid UTF-8 byte at index 9: 0xFF"));

  // A failed result's text has its invalid byte replaced, so the error can still be written as
  // JSON.
  const cvn::CommandAnswer failure = cvn::answer_result(cvn::fail("read \xFF failed"));
  EXPECT_EQ(answer_text(failure), "error \"read \xEF\xBF\xBD failed\"");
}

// optional_boolean gives a Result holding an optional bool. Missing and null both give an empty
// optional, and only JSON true or false are accepted. String values appear JSON-escaped in the
// message, and the largest 64-bit unsigned integer is printed in full. A bytes payload is refused
// even when the key looks valid.
TEST(CommandArgs, OptionalBooleanAcceptsOnlyTrueFalseNullOrMissing) {
  struct Case {
    std::string args;
    bool bytes;
    std::string expected;  // "absent", "true", "false" or the error text
  };
  const std::string key_prefix = "invalid args `skipRuntime` for command `apply_codex_config`: ";
  const std::vector<Case> cases = {
      {"{}", false, "absent"},
      {R"({"skipRuntime":null})", false, "absent"},
      {R"({"skipRuntime":true})", false, "true"},
      {R"({"skipRuntime":false})", false, "false"},
      {R"({"skipRuntime":"true"})", false, key_prefix + "invalid type: string \"true\", expected a boolean"},
      {R"({"skipRuntime":"a\"b"})", false, key_prefix + "invalid type: string \"a\\\"b\", expected a boolean"},
      {R"({"skipRuntime":0})", false, key_prefix + "invalid type: integer `0`, expected a boolean"},
      {R"({"skipRuntime":18446744073709551615})", false,
       key_prefix + "invalid type: integer `18446744073709551615`, expected a boolean"},
      {R"({"skipRuntime":[true]})", false, key_prefix + "invalid type: sequence, expected a boolean"},
      {R"({"skipRuntime":true})", true,
       key_prefix + "command apply_codex_config expected a value for key skipRuntime but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    const auto args = cvn::CommandArgs::parse("apply_codex_config", c.args, c.bytes);
    const auto value = args.optional_boolean("skipRuntime");
    // Unwraps both layers: the error text first, then an empty optional, then the boolean itself.
    const std::string got = !value.ok() ? value.error() : !*value ? "absent"
                                                      : **value   ? "true"
                                                                  : "false";
    EXPECT_EQ(got, c.expected) << c.args;
  }
}

// optional_text returns the string unchanged, with no trimming, so the trimming in save_session
// happens after the argument is read. An empty string stays a present value, null and a missing
// key both give nullopt, and required_text accepts the empty string.
TEST(CommandArgs, OptionalTextKeepsTheValueUnchanged) {
  const auto args = cvn::CommandArgs::parse("save_session", R"({"a":"  x  ","b":"","c":null})", false);
  EXPECT_EQ(args.optional_text("a").value(), std::optional<std::string>("  x  "));
  EXPECT_EQ(args.optional_text("b").value(), std::optional<std::string>(""));
  EXPECT_EQ(args.optional_text("c").value(), std::nullopt);
  EXPECT_EQ(args.optional_text("d").value(), std::nullopt);
  EXPECT_EQ(args.required_text("b").value(), "");
  EXPECT_EQ(cvn::CommandArgs::parse("save_session", "{}", true).optional_text("a").error(),
            "invalid args `a` for command `save_session`: command save_session expected a value for key a but "
            "the IPC call used a bytes payload");
}

}  // namespace
