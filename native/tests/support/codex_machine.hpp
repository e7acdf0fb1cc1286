#pragma once
// A Machine whose provider answers with one scripted configuration, for tests that run the
// one-click setup (and what undoes it) against a temporary Codex home.
#include <chrono>
#include <filesystem>
#include <string>

#include "codex/codex_apply.hpp"
#include "support/temp_home.hpp"
#include "support/test_machine.hpp"

namespace cvn::test {

class ScriptedHttp : public HttpClient {
 public:
  HttpResponse response{200, R"({"base_url":"https://relay.example/v1","api_key":"sk-live"})", std::nullopt};
  Result<HttpResponse> get(const HttpRequest&) override { return response; }
};

struct CodexMachine {
  explicit CodexMachine(const std::filesystem::path& home_path) { test.home.path = home_path; }
  TestMachine test;
  ScriptedHttp http;
  Machine machine{test.home, test.clock, test.credentials, test.processes, http, test.app, test.environment};

  std::filesystem::path codex() const { return *test.home.path / ".codex"; }
  // The setup with the runtime step skipped.
  Result<ApplyCodexResult> apply() { return apply_codex_config(machine, {"", "tok", true}); }
  void answer_key(const std::string& key) {
    http.response.body = R"({"base_url":"https://relay.example/v1","api_key":")" + key + R"("})";
  }
};

inline std::chrono::system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  using namespace std::chrono;
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

}  // namespace cvn::test
