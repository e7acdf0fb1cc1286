#include "app/bridge_message.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using cvn::bridge::parse_message;
using cvn::bridge::reply_for;

TEST(BridgeMessage, ReadsNameArgumentsAndTheBytesFlag) {
  struct Case {
    std::string text, name, args;
    bool bytes;
  };
  const std::vector<Case> cases = {
      {R"({"name":"load_session","args":{}})", "load_session", "{}", false},
      {R"({"args":{"email":"a@b","apiBase":"x"},"name":"save_session"})", "save_session",
       R"({"apiBase":"x","email":"a@b"})", false},
      {R"({"name":"clear_session"})", "clear_session", "{}", false},
      {R"({"name":"save_session","bytes":true})", "save_session", "{}", true},
      {R"({"name":"save_session","bytes":false,"args":{"a":1}})", "save_session", R"({"a":1})",
       false},
      // Whatever value the page passed reaches the command table, which judges it.
      {R"({"name":"x","args":null})", "x", "null", false},
      {R"({"name":"x","args":[1,"two"]})", "x", R"([1,"two"])", false},
      {R"({"name":"Load_Session ","args":{"k":"\u00e9 \"q\""}})", "Load_Session ",
       "{\"k\":\"\xc3\xa9 \\\"q\\\"\"}", false},
  };
  for (const auto& c : cases) {
    auto request = parse_message(c.text);
    ASSERT_TRUE(request.ok()) << c.text;
    EXPECT_EQ(request->name, c.name) << c.text;
    EXPECT_EQ(nlohmann::json::parse(request->args_json), nlohmann::json::parse(c.args)) << c.text;
    EXPECT_EQ(request->bytes_payload, c.bytes) << c.text;
  }
}

TEST(BridgeMessage, RejectsWhatTheInjectedScriptNeverSends) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "invalid bridge message: not JSON text"},
      {"{\"name\":", "invalid bridge message: not JSON text"},
      {"\"load_session\"", "invalid bridge message: not an object"},
      {"{\"args\":{}}", "invalid bridge message: no command name"},
      {"{\"name\":5}", "invalid bridge message: no command name"},
  };
  for (const auto& [text, error] : cases) {
    auto request = parse_message(text);
    ASSERT_FALSE(request.ok()) << text;
    EXPECT_EQ(request.error(), error) << text;
  }
}

TEST(BridgeReply, CarriesResultsAsJsonAndErrorsAsPlainText) {
  struct Case {
    std::string name;
    cvn::CommandAnswer answer;
    bool ok;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"load_session", {true, true, "null"}, true, "null"},
      {"get_codex_status", {true, true, R"({"b":1,"a":2})"}, true, R"({"b":1,"a":2})"},
      {"save_session",
       {true, false, R"("invalid args `email` for command `save_session`: command save_session missing required key email")"},
       false,
       "invalid args `email` for command `save_session`: command save_session missing required key email"},
      {"apply_codex_config", {true, false, R"("write Codex config: \"x\"\nline")"}, false, "write Codex config: \"x\"\nline"},
      {"Load_Session", {false, false, ""}, false, "Command Load_Session not found"},
  };
  for (const auto& c : cases) {
    auto reply = reply_for(c.name, c.answer);
    EXPECT_EQ(reply.ok, c.ok) << c.name;
    EXPECT_EQ(reply.text, c.text) << c.name;
  }
}

}  // namespace
