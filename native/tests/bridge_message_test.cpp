/*
 * Tests how bridge messages are read and how command answers become replies. parse_message must
 * extract a command name, the arguments as JSON text and the bytes flag. It must refuse malformed,
 * oversized and overly nested input with fixed error texts, and hostile input must not crash it or
 * make it use much memory. reply_for must turn a command answer into an ok flag with JSON text, or
 * into a plain error message.
 */
#include "app/bridge_message.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child_process.hpp"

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
    // Arguments are compared as parsed JSON, so member order and spacing in args_json do not
    // matter.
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

// {"name":"x","args":[[...]]} nested `depth` levels in all, the outer object included.
std::string nested_message(std::size_t depth) {
  // depth 64 gives 63 arrays inside the outer object, which is the largest accepted nesting.
  const std::size_t arrays = depth - 1;
  return R"({"name":"x","args":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

TEST(BridgeMessage, RefusesMessagesTooLargeOrTooDeep) {
  const std::string large_tail = std::string(cvn::bridge::kMaxMessageBytes, ' ');
  struct Case {
    std::string label, text, error;  // error empty: accepted
  };
  const std::vector<Case> cases = {
      {"64 levels", nested_message(64), ""},
      {"65 levels", nested_message(65), "invalid bridge message: nested deeper than 64 levels"},
      {"100 000 levels", nested_message(100000), "invalid bridge message: nested deeper than 64 levels"},
      {"unbalanced opening brackets", R"({"name":"x","args":)" + std::string(100000, '{'),
       "invalid bridge message: nested deeper than 64 levels"},
      // Brackets and escaped quotes inside strings are text, not nesting.
      {"brackets in a string", R"({"name":"x","args":{"t":"\"[[[[)" + std::string(200, '[') + R"("}})", ""},
      {"1 MiB exactly", R"({"name":"x","args":"")" + large_tail.substr(0, cvn::bridge::kMaxMessageBytes - 22) + "}",
       ""},
      {"one byte over 1 MiB", R"({"name":"x","args":"")" + large_tail.substr(0, cvn::bridge::kMaxMessageBytes - 21) + "}",
       "invalid bridge message: larger than 1 MiB"},
      {"2 MiB of nesting", std::string(2 * cvn::bridge::kMaxMessageBytes, '['),
       "invalid bridge message: larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    auto request = parse_message(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(request.ok()) << c.label << ": " << (request.ok() ? "" : request.error());
      if (request.ok()) EXPECT_EQ(request->name, "x") << c.label;
    } else {
      ASSERT_FALSE(request.ok()) << c.label;
      EXPECT_EQ(request.error(), c.error) << c.label;
    }
  }
  EXPECT_EQ(cases[5].text.size(), cvn::bridge::kMaxMessageBytes);
  EXPECT_EQ(cases[6].text.size(), cvn::bridge::kMaxMessageBytes + 1);
}

// Peak resident memory a parse adds; -1 when it crashed, -2 when the message was accepted.
long peak_growth_kib(const std::string& text) {
  return cvn::test::peak_growth_kib_in_child([&] { return !parse_message(text).ok(); });
}

TEST(BridgeMessage, HostileMessagesNeitherCrashNorGrowMemory) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"100 000 levels (~110 KB of arguments)", nested_message(100000)},
      {"100 000 levels of objects", R"({"name":"x","args":)" + std::string(100000, '{') + "}"},
      {"8 MiB", R"({"name":"x","args":")" + std::string(8 * cvn::bridge::kMaxMessageBytes, 'a') + "\"}"},
  };
  for (const auto& [label, text] : cases) {
    // The limit of 4096 KiB is half the size of the 8 MiB case, so a parse that copied that
    // message, or built a node per nesting level, would exceed it.
    const long growth = peak_growth_kib(text);
    EXPECT_NE(growth, -1) << label << ": the parse crashed the process";
    EXPECT_NE(growth, -2) << label << ": the message was accepted";
    EXPECT_LT(growth, 4096) << label << ": peak memory grew by " << growth << " KiB";
  }
}

TEST(BridgeReply, CarriesResultsAsJsonAndErrorsAsPlainText) {
  struct Case {
    std::string name;
    // The answer's first flag false means the command was not found, and the reply text is then
    // "Command <name> not found" whatever the rest holds. Its second flag false means the command
    // failed, and the JSON string is unquoted and unescaped into plain text.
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
