/*
 * Tests session_store over FakeCredentialStore. save_session trims and normalizes its input and
 * writes compact JSON to the item ("Corvane", "default"). load_session decodes that item with
 * decode_stored_session, whose errors carry line and column. Along with those, it tests
 * normalize_api_base and the per-step error prefixes when the store fails. clear_session removes
 * the session and CVN_API_KEY items and the Codex env file. The fixture points the fake home at a
 * temporary directory, and `machine` refers into the fixture, so every call sees the same fake
 * store.
 */
#include "app/session_store.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/temp_home.hpp"
#include "support/test_machine.hpp"

namespace {

namespace fs = std::filesystem;
using cvn::SaveSessionInput;
using cvn::StoredSession;
using cvn::test::FakeCredentialStore;
using Operation = FakeCredentialStore::Operation;

class SessionStoreTest : public ::testing::Test {
 protected:
  SessionStoreTest() { fixture.home.path = home.path(); }

  // Reads the fake store directly, bypassing session_store, to see the exact bytes saved.
  std::optional<std::string> stored() const { return fixture.credentials.item("Corvane", "default"); }
  // The first member is always build_api_base(), whatever the input's first field holds; the cases
  // pass "x", "" and "ignored".
  std::string base_json() const { return "\"api_base\":\"" + cvn::build_api_base() + "\""; }

  cvn::test::TempDir home;
  cvn::test::TestMachine fixture;
  // Declared after fixture, which it refers to.
  cvn::Machine& machine = fixture.machine;
};

struct SaveCase {
  const char* what;
  SaveSessionInput input;
  std::string expected_members;  // everything after api_base
};

TEST_F(SessionStoreTest, SaveWritesTheNormalizedRecordAsCompactJson) {
  const std::vector<SaveCase> cases = {
      {"token trimmed, blank email absent",
       {"x", "  t  ", std::nullopt, std::nullopt, std::nullopt, " "},
       R"("access_token":"t","refresh_token":null,"expires_at":null,"refresh_expires_at":null,"email":null,"release_channel":"prod")"},
      {"empty optional texts become absent",
       {"", "t", "", "\t", "\xC2\xA0", ""},
       R"("access_token":"t","refresh_token":null,"expires_at":null,"refresh_expires_at":null,"email":null,"release_channel":"prod")"},
      {"every member trimmed of Unicode white space",
       {"ignored", "\xE3\x80\x80tok\xC2\x85", " r ", "\n2030-01-01T00:00:00Z\r", "\v2030-02-01\f",
        " user@example.com\xE2\x80\xAF"},
       R"("access_token":"tok","refresh_token":"r","expires_at":"2030-01-01T00:00:00Z","refresh_expires_at":"2030-02-01","email":"user@example.com","release_channel":"prod")"},
      {"string escaping",
       {"x", "a\"b\\c", "line\nbreak", std::nullopt, std::nullopt, "\xE6\x96\x87@example.com"},
       R"("access_token":"a\"b\\c","refresh_token":"line\nbreak","expires_at":null,"refresh_expires_at":null,"email":"文@example.com","release_channel":"prod")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(cvn::save_session(machine, c.input).ok());
    EXPECT_EQ(stored(), "{" + base_json() + "," + c.expected_members + "}");

    // Loading right after saving hands back the same record.
    auto loaded = cvn::load_session(machine);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(loaded->has_value());
    // Re-encoding the loaded record reproduces the stored bytes exactly, so save and load
    // round-trip.
    EXPECT_EQ(cvn::encode_stored_session(**loaded), *stored());
  }
  // All cases wrote the same item, so each save replaced the previous one.
  EXPECT_EQ(fixture.credentials.size(), 1u);
}

TEST_F(SessionStoreTest, BlankAccessTokenIsRefusedAndTheStoredItemStays) {
  fixture.credentials.put("Corvane", "default", "previous");
  // Every token is empty or Unicode white space only, so it trims to nothing.
  for (const std::string token : {"", "   ", "\xC2\xA0\xE3\x80\x80\t", "\xE2\x80\xA8"}) {
    auto saved = cvn::save_session(machine, {"x", token, "r", std::nullopt, std::nullopt, "a@b.c"});
    ASSERT_FALSE(saved.ok()) << "token: " << token;
    EXPECT_EQ(saved.error(), "login session is required");
  }
  EXPECT_EQ(stored(), "previous");
  // rfind at position 0 tests for a "write" prefix, proving the store was never written.
  for (const auto& call : fixture.credentials.calls()) EXPECT_EQ(call.rfind("write", 0), std::string::npos);
}

// Trims white space, including Unicode spaces, before removing every trailing slash. A path part
// keeps everything but its trailing slash, and "///" trims to the empty string.
TEST(ApiBase, TrimsWhiteSpaceAndEveryTrailingSlash) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://api.corvane.example", "https://api.corvane.example"},
      {"https://api.corvane.example/", "https://api.corvane.example"},
      {"https://api.corvane.example//", "https://api.corvane.example"},
      {" \thttps://api.corvane.example/// \n", "https://api.corvane.example"},
      {"\xE3\x80\x80http://127.0.0.1:18787/\xC2\xA0", "http://127.0.0.1:18787"},
      {"https://api.corvane.example/v1/", "https://api.corvane.example/v1"},
      {"///", ""},
      {"", ""},
  };
  for (const auto& [configured, expected] : cases) {
    EXPECT_EQ(cvn::normalize_api_base(configured), expected) << "configured: " << configured;
  }
  const std::string built = cvn::build_api_base();
  EXPECT_FALSE(built.empty());
  EXPECT_NE(built.back(), '/');
}

struct DecodeCase {
  std::string text;
  std::optional<StoredSession> expected;  // nullopt: decoding fails with `error`
  std::string error;
};

TEST(DecodeStoredSession, ReadsMembersInAnyOrderAndRefusesMalformedRecords) {
  // Only api_base and access_token are required. Other members may be absent or null, unknown
  // members are ignored even when nested, and values come back untrimmed. Positions point at the
  // fault. For {"api_base":"b"} column 16 is the closing brace where the missing field was
  // noticed; a duplicate is reported at its key's closing quote, a scalar at its last character,
  // and a map or sequence at its opening bracket.
  const std::vector<DecodeCase> cases = {
      {R"({"api_base":"b","access_token":"t","refresh_token":"r","expires_at":"e","refresh_expires_at":"f","email":"m","release_channel":"gray"})",
       StoredSession{"b", "t", "r", "e", "f", "m", "gray"}, ""},
      {R"({"email":null,"access_token":" t ","other":{"nested":[1,{"email":5}]},"api_base":"","list":[true],"n":-1.5})",
       StoredSession{"", " t ", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, ""},
      {"\n{ \"access_token\" : \"t\",\r\n  \"api_base\" : \"b\" }\n",
       StoredSession{"b", "t", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, ""},
      {R"({"api_base":"b"})", std::nullopt, "missing field `access_token` at line 1 column 16"},
      {R"({"access_token":"t"})", std::nullopt, "missing field `api_base` at line 1 column 20"},
      {"{\n\"api_base\":\"b\"\n}", std::nullopt, "missing field `access_token` at line 3 column 1"},
      {R"({"api_base":"b","access_token":"t","access_token":"u"})", std::nullopt,
       "duplicate field `access_token` at line 1 column 49"},
      {R"({"x":1,"x":2,"api_base":"b","access_token":"t"})", std::nullopt,
       "duplicate field `x` at line 1 column 10"},
      {R"({"api_base":"b","access_token":5})", std::nullopt,
       "invalid type: integer `5`, expected a string at line 1 column 32"},
      {R"({"api_base":null,"access_token":"t"})", std::nullopt,
       "invalid type: null, expected a string at line 1 column 16"},
      {R"({"api_base":"b","access_token":"t","email":1.5})", std::nullopt,
       "invalid type: floating point `1.5`, expected a string at line 1 column 46"},
      {R"({"api_base":"b","access_token":"t","email":true})", std::nullopt,
       "invalid type: boolean `true`, expected a string at line 1 column 47"},
      {R"({"api_base":"b","access_token":"t","refresh_token":{}})", std::nullopt,
       "invalid type: map, expected a string at line 1 column 52"},
      {R"({"api_base":"b","access_token":"t","expires_at":[]})", std::nullopt,
       "invalid type: sequence, expected a string at line 1 column 49"},
      {R"("x")", std::nullopt, "invalid type: string \"x\", expected struct StoredSession at line 1 column 3"},
      {"[]", std::nullopt, "invalid type: sequence, expected struct StoredSession at line 1 column 1"},
      // A number too large for a double is placed like any other fault (found by fuzzing).
      {R"({"api_base":"b","access_token":"t","n":1e999})", std::nullopt,
       "number overflow parsing '1e999' at line 1 column 44"},
      {"\n-6e66666,", std::nullopt, "number overflow parsing '-6e66666' at line 2 column 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = cvn::decode_stored_session(c.text);
    if (c.expected) {
      ASSERT_TRUE(decoded.ok()) << decoded.error();
      EXPECT_EQ(*decoded, *c.expected);
    } else {
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(decoded.error(), c.error);
    }
  }
}

TEST(DecodeStoredSession, SyntaxErrorsCarryTheReadersPosition) {
  for (const std::string text : {"not json", "", "{\"api_base\":\"b\",", "{\"api_base\":\"b\",\"access_token\":\"t\"} x"}) {
    auto decoded = cvn::decode_stored_session(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_NE(decoded.error().find("at line 1, column "), std::string::npos) << decoded.error();
    EXPECT_EQ(decoded.error().find("[json.exception"), std::string::npos) << decoded.error();
  }
}

TEST_F(SessionStoreTest, LoadAnswersByStoredState) {
  // Nothing stored: no session, and no error.
  auto nothing = cvn::load_session(machine);
  ASSERT_TRUE(nothing.ok()) << nothing.error();
  EXPECT_FALSE(nothing->has_value());

  // A blank access token is no session; the item stays.
  const std::string blank = R"({"api_base":"b","access_token":" \u00a0 "})";
  fixture.credentials.put("Corvane", "default", blank);
  auto blank_load = cvn::load_session(machine);
  ASSERT_TRUE(blank_load.ok()) << blank_load.error();
  EXPECT_FALSE(blank_load->has_value());
  EXPECT_EQ(stored(), blank);

  // Stored values come back as stored: nothing trimmed, nothing checked.
  fixture.credentials.put("Corvane", "default",
                          R"({"release_channel":"gray","access_token":" t ","api_base":"https://elsewhere/"})");
  auto as_stored = cvn::load_session(machine);
  ASSERT_TRUE(as_stored.ok()) << as_stored.error();
  ASSERT_TRUE(as_stored->has_value());
  EXPECT_EQ(**as_stored, (StoredSession{"https://elsewhere/", " t ", std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, "gray"}));

  // Undecodable text fails the same way on every call.
  fixture.credentials.put("Corvane", "default", R"({"api_base":"b"})");
  // Nothing is removed or remembered on failure, so the second call fails the same way as the
  // first.
  for (int call = 0; call < 2; ++call) {
    auto broken = cvn::load_session(machine);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), "decode stored session: missing field `access_token` at line 1 column 16");
  }
  // A byte-order mark is not JSON, even before a record that would decode.
  fixture.credentials.put("Corvane", "default", "\xEF\xBB\xBF{\"access_token\":\"t\",\"api_base\":\"b\"}");
  EXPECT_EQ(cvn::load_session(machine).error(), "decode stored session: expected value at line 1 column 1");
}

struct FailureCase {
  const char* what;
  Operation operation;
  std::optional<std::string> account;
  std::string load_error, save_error, clear_error;  // empty: that operation succeeds
};

TEST_F(SessionStoreTest, StoreFailuresArePrefixedByTheFailedStep) {
  const std::string denied = "Platform secure storage failure: denied";
  // Failures can be injected per operation and optionally for one account. Open is needed by all
  // three calls. Read is used only by load, write only by save and remove only by clear, and the
  // CVN_API_KEY item is touched only by clear.
  const std::vector<FailureCase> cases = {
      {"open", Operation::open, std::nullopt, "open credential entry: " + denied,
       "open credential entry: " + denied, "open credential entry: " + denied},
      {"read", Operation::read, std::nullopt, "read credential: " + denied, "", ""},
      {"write", Operation::write, std::nullopt, "", "save credential: " + denied, ""},
      {"remove", Operation::remove, std::nullopt, "", "", "delete credential: " + denied},
      {"open of the API key item only", Operation::open, "CVN_API_KEY", "", "",
       "open credential entry: " + denied},
      {"remove of the API key item only", Operation::remove, "CVN_API_KEY", "", "",
       "delete credential: " + denied},
  };
  const SaveSessionInput input{"x", "t", std::nullopt, std::nullopt, std::nullopt, "a@b.c"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no failures and a freshly saved session.
    fixture.credentials.clear_failures();
    ASSERT_TRUE(cvn::save_session(machine, input).ok());
    const auto before = stored();
    fixture.credentials.fail(c.operation, denied, c.account);

    auto loaded = cvn::load_session(machine);
    EXPECT_EQ(loaded.ok() ? "" : loaded.error(), c.load_error);
    auto saved = cvn::save_session(machine, {"x", "other", std::nullopt, std::nullopt, std::nullopt, ""});
    EXPECT_EQ(saved.ok() ? "" : saved.error(), c.save_error);
    // A failed write leaves the earlier item untouched.
    if (!saved.ok()) EXPECT_EQ(stored(), before);
    auto cleared = cvn::clear_session(machine);
    EXPECT_EQ(cleared.ok() ? "" : cleared.error(), c.clear_error);
  }
}

// Only the two Corvane items and corvane.env go. Other Codex files and other services' items stay.
TEST_F(SessionStoreTest, ClearRemovesBothItemsAndOnlyTheEnvFile) {
  const auto codex = home.path() / ".codex";
  cvn::test::write_file(codex / "corvane.env", "export CVN_API_KEY='k'\n");
  cvn::test::write_file(codex / "config.toml", "model = \"m\"\n");
  cvn::test::write_file(codex / "auth.json", "{}");
  fixture.credentials.put("Corvane", "default", "{}");
  fixture.credentials.put("Corvane", "CVN_API_KEY", "k");
  fixture.credentials.put("Other", "default", "kept");

  auto cleared = cvn::clear_session(machine);
  ASSERT_TRUE(cleared.ok()) << cleared.error();
  EXPECT_FALSE(fs::exists(codex / "corvane.env"));
  EXPECT_TRUE(fs::exists(codex / "config.toml"));
  EXPECT_TRUE(fs::exists(codex / "auth.json"));
  EXPECT_EQ(fixture.credentials.size(), 1u);
  EXPECT_EQ(fixture.credentials.item("Other", "default"), "kept");

  // Load after clear: nothing. Clear again with nothing left and no Codex home: still fine.
  auto loaded = cvn::load_session(machine);
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded->has_value());
  // A missing item, env file or Codex directory is not an error for clear.
  fs::remove_all(codex);
  EXPECT_TRUE(cvn::clear_session(machine).ok());
}

// Both credential items are removed before the env file or home is looked at, so an error there
// still leaves the store empty.
TEST_F(SessionStoreTest, ClearReportsEnvFileAndHomeFailuresAfterBothItemsAreGone) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string error;
  };
  const auto codex = home.path() / ".codex";
  const std::vector<Case> cases = {
      {"env file is a directory",
       [&] { fs::create_directories(codex / "corvane.env" / "inside"); },
       "delete Codex env file: Is a directory"},
      {"no home directory", [&] { fixture.home.path.reset(); }, "cannot locate home directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture.credentials.put("Corvane", "default", "{}");
    fixture.credentials.put("Corvane", "CVN_API_KEY", "k");
    c.arrange();
    auto cleared = cvn::clear_session(machine);
    ASSERT_FALSE(cleared.ok());
    EXPECT_EQ(cleared.error(), c.error);
    EXPECT_EQ(fixture.credentials.size(), 0u);
  }
  // The first case's directory survives, so clearing deletes the env path without descending into
  // it.
  EXPECT_TRUE(fs::is_directory(codex / "corvane.env" / "inside"));
}

}  // namespace
