// The provider configuration request against a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "codex/codex_config_fetch.hpp"
#include "platform/curl_http_client.hpp"
#include "support/child_process.hpp"
#include "support/loopback_http_server.hpp"

namespace {

using cvn::CodexConfigResponse;
using cvn::test::CannedReply;
using cvn::test::LoopbackHttpServer;
using namespace std::chrono_literals;

// One canned server reply and what fetch_codex_config must make of it: a set `record` means the
// fetch must succeed with exactly those fields, otherwise it must fail with `error`.
struct FetchCase {
  std::string name;
  CannedReply reply;
  // Either the expected record or the expected error text (exact, or a prefix when `prefix_only`).
  std::optional<CodexConfigResponse> record;
  std::string error;
  bool prefix_only = false;
};

// Each case goes through the same server and client in turn. Decode errors carry the position
// where decoding stopped, counted from 1. In {"base_url":"u"} the missing api_key is noticed at
// the closing brace, column 16. In the duplicate-key case it is noticed at the closing quote of
// the second "api_key", column 39.
TEST(CodexConfigFetch, AnswersOfTheService) {
  // Passed through unparsed: the 401 case expects this body verbatim after the status text, so an
  // error record from the service is not decoded.
  const std::string error_body = R"({"error":{"code":"TOKEN_EXPIRED","message":"token expired"}})";
  const std::string html = "<html>\n<body><h1>500</h1> oops </body>\n</html>\n";
  // Absent optional fields and a JSON null both become nullopt, while an empty string stays empty.
  // Unknown keys are ignored and texts are kept untrimmed (" sk-2 ", empty base_url). A byte-order
  // mark is not skipped, and for 599 the reason comes from http_status_text, not the server's
  // "Whatever".
  const std::vector<FetchCase> cases = {
      {"minimal", {200, "OK", "application/json", R"({"base_url":"https://relay.example/v1","api_key":"sk-1"})"}, CodexConfigResponse{"https://relay.example/v1", "sk-1", std::nullopt, std::nullopt, std::nullopt}, ""},
      {"extra keys, null env_key, empty model kept",
       {200, "OK", "application/json",
        "{\n \"extra\": {\"x\": [1, 2]},\n \"env_key\": null, \"model\": \"\", \"model_provider\": \"relay\",\n"
        " \"api_key\": \" sk-2 \", \"base_url\": \"\"\n}\n  "},
       CodexConfigResponse{"", " sk-2 ", std::nullopt, std::string(), std::string("relay")},
       ""},
      {"missing api_key", {200, "OK", "application/json", R"({"base_url":"u"})"}, std::nullopt, "decode Codex config: missing field `api_key` at line 1 column 16"},
      {"empty body", {200, "OK", "application/json", ""}, std::nullopt, "decode Codex config: ", true},
      {"duplicate key", {200, "OK", "application/json", R"({"api_key":"a","base_url":"u","api_key":"b"})"}, std::nullopt, "decode Codex config: duplicate field `api_key` at line 1 column 39"},
      {"required key null", {200, "OK", "application/json", R"({"api_key":null,"base_url":"u"})"}, std::nullopt, "decode Codex config: invalid type: null, expected a string at line 1 column 15"},
      {"number for a text", {200, "OK", "application/json", "{\"api_key\":\"k\",\n\"base_url\":42}"}, std::nullopt, "decode Codex config: invalid type: integer `42`, expected a string at line 2 column 13"},
      {"something after the value", {200, "OK", "application/json", R"({"api_key":"k","base_url":"u"} x)"}, std::nullopt, "decode Codex config: ", true},
      {"byte-order mark before the object",
       {200, "OK", "application/json", "\xEF\xBB\xBF{\"base_url\":\"u\",\"api_key\":\"k\"}"},
       std::nullopt,
       "decode Codex config: expected value at line 1 column 1"},
      {"array instead of object", {200, "OK", "application/json", "[]"}, std::nullopt, "decode Codex config: invalid type: sequence, expected struct CodexConfigResponse at line 1 column 1"},
      {"401 with the service's error record", {401, "Unauthorized", "application/json", error_body}, std::nullopt, "Codex config HTTP 401 Unauthorized: " + error_body},
      {"500 with an HTML page", {500, "Internal Server Error", "text/html", html}, std::nullopt, "Codex config HTTP 500 Internal Server Error: " + html},
      {"unregistered status", {599, "Whatever", "text/plain", "odd"}, std::nullopt, "Codex config HTTP 599 <unknown status code>: odd"},
  };

  // One server and one client serve all cases; reply_with swaps the canned reply before each
  // fetch, and the server keeps a log of the requests it received.
  LoopbackHttpServer server;
  cvn::CurlHttpClient http;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reply_with(c.reply);
    auto fetched = cvn::fetch_codex_config(http, server.base_url(), "tok-123");
    if (c.record) {
      ASSERT_TRUE(fetched.ok()) << fetched.error();
      EXPECT_EQ(fetched->base_url, c.record->base_url);
      EXPECT_EQ(fetched->api_key, c.record->api_key);
      // Comparing std::optional values tells nullopt apart from an empty string, which the second
      // case depends on.
      EXPECT_EQ(fetched->env_key, c.record->env_key);
      EXPECT_EQ(fetched->model, c.record->model);
      EXPECT_EQ(fetched->model_provider, c.record->model_provider);
    } else {
      ASSERT_FALSE(fetched.ok());
      if (c.prefix_only) {
        EXPECT_TRUE(fetched.error().starts_with(c.error)) << fetched.error();
        EXPECT_NE(fetched.error().find("line 1, column"), std::string::npos) << fetched.error();
      } else {
        EXPECT_EQ(fetched.error(), c.error);
      }
    }
  }
  // Exactly one request per case, even for decode failures and error statuses: a failed answer is
  // not retried.
  EXPECT_EQ(server.requests().size(), cases.size());
}

TEST(CodexConfigFetch, SendsOneGetWithTheTokenAndJsonAccept) {
  LoopbackHttpServer server;
  server.reply_with({200, "OK", "application/json", R"({"base_url":"u","api_key":"k"})"});
  cvn::CurlHttpClient http;
  // The path is appended as it is, without any slash handling.
  ASSERT_TRUE(cvn::fetch_codex_config(http, server.base_url() + "/api/", "tok-abc").ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // With a base ending in "/api/" the target becomes "/api//client/codex-config": the fixed path
  // follows the base's path and both slashes stay.
  EXPECT_EQ(requests[0].target, "/api//client/codex-config");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer tok-abc");
  EXPECT_EQ(requests[0].header("accept"), "application/json");
  EXPECT_FALSE(requests[0].has_header("cookie"));
}

TEST(CodexConfigFetch, NoRequestWithoutBaseOrToken) {
  LoopbackHttpServer server;
  cvn::CurlHttpClient http;
  // An empty token and an empty base both fail with the same message before anything is sent, as
  // the empty request log below confirms.
  EXPECT_EQ(cvn::fetch_codex_config(http, server.base_url(), "").error(), "login session is required");
  EXPECT_EQ(cvn::fetch_codex_config(http, "", "tok").error(), "login session is required");
  EXPECT_TRUE(server.requests().empty());
}

TEST(CodexConfigFetch, SlowServerEndsInTheTimeOut) {
  LoopbackHttpServer server;
  // The canned reply's fifth field delays it by three seconds, ten times the 300 ms time-out
  // passed as the fetch's fourth argument.
  server.reply_with({200, "OK", "application/json", R"({"base_url":"u","api_key":"k"})", 3000ms});
  cvn::CurlHttpClient http;
  const auto started = std::chrono::steady_clock::now();
  auto fetched = cvn::fetch_codex_config(http, server.base_url(), "tok", 300ms);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(fetched.ok());
  EXPECT_TRUE(fetched.error().starts_with("request Codex config: Timeout was reached")) << fetched.error();
  // Below the three-second delay, so a fetch that waited for the answer fails here; the slack
  // above 300 ms allows for slow machines.
  EXPECT_LT(took, 2500ms);
}

TEST(CodexConfigFetch, NothingListeningIsATransportFailure) {
  // The server exists only to learn a free port and is destroyed at the end of the inner block, so
  // nothing listens there when the fetch runs.
  int closed_port = 0;
  {
    LoopbackHttpServer server;
    closed_port = server.port();
  }
  cvn::CurlHttpClient http;
  auto fetched = cvn::fetch_codex_config(http, "http://127.0.0.1:" + std::to_string(closed_port), "tok");
  ASSERT_FALSE(fetched.ok());
  EXPECT_TRUE(fetched.error().starts_with("request Codex config: Couldn't connect to server")) << fetched.error();
}

TEST(CodexConfigFetch, BodyThatBreaksOff) {
  LoopbackHttpServer server;
  // The header announces 100 bytes but the body ends after this fragment; such a failure is
  // prefixed "read Codex config response: " rather than "request Codex config: ".
  CannedReply reply{200, "OK", "application/json", R"({"base_url":"u",)"};
  reply.announced_length = 100;
  server.reply_with(reply);
  cvn::CurlHttpClient http;
  auto fetched = cvn::fetch_codex_config(http, server.base_url(), "tok");
  ASSERT_FALSE(fetched.ok());
  EXPECT_TRUE(fetched.error().starts_with("read Codex config response: Transferred a partial file")) << fetched.error();
}

TEST(CodexConfigFetch, AnswerLargerThanTheLimit) {
  // The object is 30 bytes and trailing spaces are valid JSON, so padding with limit - 30 spaces
  // gives a body of exactly the limit that still decodes, and one more space exceeds it.
  const std::string fits = R"({"base_url":"u","api_key":"k"})" + std::string(cvn::kCodexConfigBodyLimit - 30, ' ');
  ASSERT_EQ(fits.size(), cvn::kCodexConfigBodyLimit);
  struct Case {
    std::string label;
    CannedReply reply;
    std::string error;  // empty: the record is read
  };
  // An endless body, even under an error status, ends in the same "response too large" error
  // rather than being read whole.
  CannedReply endless{200, "OK", "application/json", "{"};
  endless.endless = true;
  CannedReply endless_error{500, "Internal Server Error", "text/plain", "x"};
  endless_error.endless = true;
  const std::vector<Case> cases = {
      {"exactly 1 MiB", {200, "OK", "application/json", fits}, ""},
      {"one byte more", {200, "OK", "application/json", fits + " "}, "read Codex config response: response too large"},
      {"never ends", endless, "read Codex config response: response too large"},
      {"an error page that never ends", endless_error, "read Codex config response: response too large"},
  };
  LoopbackHttpServer server;
  cvn::CurlHttpClient http;
  for (const auto& c : cases) {
    server.reply_with(c.reply);
    auto fetched = cvn::fetch_codex_config(http, server.base_url(), "tok");
    if (c.error.empty()) {
      // The error is cut to 200 characters, since HTTP error texts carry the answer's body.
      EXPECT_TRUE(fetched.ok()) << c.label << ": " << (fetched.ok() ? "" : fetched.error().substr(0, 200));
    } else {
      ASSERT_FALSE(fetched.ok()) << c.label;
      EXPECT_EQ(fetched.error(), c.error) << c.label;
    }
  }
}

// The endless answer measured in a child process: its peak memory stays near the limit.
TEST(CodexConfigFetch, EndlessAnswerKeepsMemoryBounded) {
  LoopbackHttpServer server;
  CannedReply endless{200, "OK", "application/json", "{"};
  endless.endless = true;
  server.reply_with(endless);
  // peak_growth_kib_in_child runs the fetch in a child process and reports its peak memory growth
  // in KiB; -1 means the child died and -2 that the lambda returned false, so the answer was not
  // refused.
  const long growth = cvn::test::peak_growth_kib_in_child([&] {
    cvn::CurlHttpClient http;
    auto fetched = cvn::fetch_codex_config(http, server.base_url(), "tok");
    return !fetched.ok() && fetched.error() == "read Codex config response: response too large";
  });
  ASSERT_NE(growth, -1) << "the child process died";
  ASSERT_NE(growth, -2) << "the endless answer was not refused as too large";
  // The 1 MiB body, curl's buffers and the connection; far from the 256 MiB the server offers.
  EXPECT_LT(growth, 16 * 1024) << "peak memory grew by " << growth << " KiB";
}

TEST(CodexConfigFetch, OnlyHttpAndHttpsAndNoRedirects) {
  LoopbackHttpServer server;
  CannedReply moved{302, "Found", "text/plain", "elsewhere"};
  // The redirect points back at the same server, so following it would show up as a second request
  // in the log.
  moved.extra_headers = {"Location: " + server.base_url() + "/moved"};
  server.reply_with(moved);
  cvn::CurlHttpClient http;
  // A 302 is an error status like any other: its reason and body end up in the error text.
  EXPECT_EQ(cvn::fetch_codex_config(http, server.base_url(), "tok").error(), "Codex config HTTP 302 Found: elsewhere");
  EXPECT_EQ(server.requests().size(), 1u);
  const std::string port = std::to_string(server.port());
  for (const std::string& base : std::vector<std::string>{"file:///etc", "ftp://127.0.0.1:" + port,
                                                          "dict://127.0.0.1:" + port}) {
    auto fetched = cvn::fetch_codex_config(http, base, "tok");
    ASSERT_FALSE(fetched.ok()) << base;
    EXPECT_TRUE(fetched.error().starts_with("request Codex config: Unsupported protocol")) << base << ": " << fetched.error();
  }
  EXPECT_EQ(server.requests().size(), 1u);
}

// Closing the window cancels the request under way: it ends within about a second, not at its
// time-out, and no later request goes out.
TEST(CodexConfigFetch, CancelledRequestEndsAtOnce) {
  LoopbackHttpServer server;
  // Twenty seconds of delay, far past the 2 s bound below, so only cancel_all, called from a
  // second thread 300 ms in, can end the fetch in time.
  server.reply_with({200, "OK", "application/json", R"({"base_url":"u","api_key":"k"})", 20000ms});
  cvn::CurlHttpClient http;
  const auto started = std::chrono::steady_clock::now();
  std::thread closer([&] {
    std::this_thread::sleep_for(300ms);
    http.cancel_all();
  });
  auto fetched = cvn::fetch_codex_config(http, server.base_url(), "tok");
  const auto took = std::chrono::steady_clock::now() - started;
  closer.join();
  EXPECT_EQ(fetched.ok() ? std::string("answered") : fetched.error(), "request Codex config: cancelled");
  EXPECT_LT(took, 2000ms);
  // The cancellation sticks: a later fetch on the same client fails at once without reaching the
  // server.
  EXPECT_EQ(cvn::fetch_codex_config(http, server.base_url(), "tok").error(), "request Codex config: cancelled");
  EXPECT_EQ(server.requests().size(), 1u);
}

// A line break in the token would add a header of its own; the request is refused instead.
TEST(CodexConfigFetch, TokenWithALineBreakIsNotSent) {
  LoopbackHttpServer server;
  cvn::CurlHttpClient http;
  auto fetched = cvn::fetch_codex_config(http, server.base_url(), "tok\r\nX-Injected: 1");
  EXPECT_EQ(fetched.error(), "request Codex config: invalid header value for Authorization");
  EXPECT_TRUE(server.requests().empty());
}

// Registered codes get their standard reason phrase; any other code, even one inside a used class
// such as 299 or 420, becomes "<unknown status code>".
TEST(CodexConfigFetch, StatusTexts) {
  const std::vector<std::pair<long, std::string>> cases = {
      {200, "200 OK"},
      {401, "401 Unauthorized"},
      {404, "404 Not Found"},
      {418, "418 I'm a teapot"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {511, "511 Network Authentication Required"},
      {299, "299 <unknown status code>"},
      {420, "420 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(cvn::http_status_text(code), text);
}

}  // namespace
