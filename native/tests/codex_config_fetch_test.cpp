// The provider configuration request against a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <chrono>

#include "codex/codex_config_fetch.hpp"
#include "platform/curl_http_client.hpp"
#include "support/loopback_http_server.hpp"

namespace {

using cvn::CodexConfigResponse;
using cvn::test::CannedReply;
using cvn::test::LoopbackHttpServer;
using namespace std::chrono_literals;

struct FetchCase {
  std::string name;
  CannedReply reply;
  // Either the expected record or the expected error text (exact, or a prefix when `prefix_only`).
  std::optional<CodexConfigResponse> record;
  std::string error;
  bool prefix_only = false;
};

TEST(CodexConfigFetch, AnswersOfTheService) {
  const std::string error_body = R"({"error":{"code":"TOKEN_EXPIRED","message":"token expired"}})";
  const std::string html = "<html>\n<body><h1>500</h1> oops </body>\n</html>\n";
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
      {"array instead of object", {200, "OK", "application/json", "[]"}, std::nullopt, "decode Codex config: invalid type: sequence, expected struct CodexConfigResponse at line 1 column 1"},
      {"401 with the service's error record", {401, "Unauthorized", "application/json", error_body}, std::nullopt, "Codex config HTTP 401 Unauthorized: " + error_body},
      {"500 with an HTML page", {500, "Internal Server Error", "text/html", html}, std::nullopt, "Codex config HTTP 500 Internal Server Error: " + html},
      {"unregistered status", {599, "Whatever", "text/plain", "odd"}, std::nullopt, "Codex config HTTP 599 <unknown status code>: odd"},
  };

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
  EXPECT_EQ(requests[0].target, "/api//client/codex-config");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer tok-abc");
  EXPECT_EQ(requests[0].header("accept"), "application/json");
  EXPECT_FALSE(requests[0].has_header("cookie"));
}

TEST(CodexConfigFetch, NoRequestWithoutBaseOrToken) {
  LoopbackHttpServer server;
  cvn::CurlHttpClient http;
  EXPECT_EQ(cvn::fetch_codex_config(http, server.base_url(), "").error(), "login session is required");
  EXPECT_EQ(cvn::fetch_codex_config(http, "", "tok").error(), "login session is required");
  EXPECT_TRUE(server.requests().empty());
}

TEST(CodexConfigFetch, SlowServerEndsInTheTimeOut) {
  LoopbackHttpServer server;
  server.reply_with({200, "OK", "application/json", R"({"base_url":"u","api_key":"k"})", 3000ms});
  cvn::CurlHttpClient http;
  const auto started = std::chrono::steady_clock::now();
  auto fetched = cvn::fetch_codex_config(http, server.base_url(), "tok", 300ms);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(fetched.ok());
  EXPECT_TRUE(fetched.error().starts_with("request Codex config: Timeout was reached")) << fetched.error();
  EXPECT_LT(took, 2500ms);
}

TEST(CodexConfigFetch, NothingListeningIsATransportFailure) {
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
  CannedReply reply{200, "OK", "application/json", R"({"base_url":"u",)"};
  reply.announced_length = 100;
  server.reply_with(reply);
  cvn::CurlHttpClient http;
  auto fetched = cvn::fetch_codex_config(http, server.base_url(), "tok");
  ASSERT_FALSE(fetched.ok());
  EXPECT_TRUE(fetched.error().starts_with("read Codex config response: Transferred a partial file")) << fetched.error();
}

// A line break in the token would add a header of its own; the request is refused instead.
TEST(CodexConfigFetch, TokenWithALineBreakIsNotSent) {
  LoopbackHttpServer server;
  cvn::CurlHttpClient http;
  auto fetched = cvn::fetch_codex_config(http, server.base_url(), "tok\r\nX-Injected: 1");
  EXPECT_EQ(fetched.error(), "request Codex config: invalid header value for Authorization");
  EXPECT_TRUE(server.requests().empty());
}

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
