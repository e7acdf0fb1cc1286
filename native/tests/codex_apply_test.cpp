// apply_codex_config in process: order of steps, files written, backups and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "app/session_store.hpp"
#include "codex/codex_apply.hpp"
#include "codex/codex_status.hpp"
#include "runtime/runtime_installer.hpp"
#include "support/temp_home.hpp"
#include "support/test_machine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Fake HTTP client that records every request it gets and answers each one with the same response
// it holds. Tests change `response` to script the service.
class ScriptedHttp : public cvn::HttpClient {
 public:
  // The default answer is status 200 with a key wrapped in spaces and a newline. Because
  // `corvane.env` and `auth.json` later hold plain `sk-live`, this body also checks that the key
  // is trimmed.
  cvn::HttpResponse response{200, R"({"base_url":"https://relay.example/v1","api_key":" sk-live \n"})", std::nullopt};
  std::vector<cvn::HttpRequest> requests;
  cvn::Result<cvn::HttpResponse> get(const cvn::HttpRequest& request) override {
    requests.push_back(request);
    return response;
  }
};

// `SetUp` points the test home at the temporary directory and fixes the clock to a time with 800
// ms past the second. Backup stamps are cut to whole seconds, so those milliseconds never appear
// in a name.
class CodexApply : public ::testing::Test {
 protected:
  cvn::test::TempDir home;
  cvn::test::TestMachine test;
  ScriptedHttp http;
  // Declared after `test` and `http`, so both exist before `machine` is built from them. C++
  // builds members in declaration order.
  cvn::Machine machine{test.home, test.clock, test.credentials, test.processes, http, test.app, test.environment};

  fs::path codex() const { return home.path() / ".codex"; }
  fs::path config() const { return codex() / "config.toml"; }
  void SetUp() override {
    test.home.path = home.path();
    test.clock.at = sys_days{2026y / 3 / 4} + 5h + 6min + 7s + 800ms;
  }
  // The default token carries spaces and a newline; the request header shows it trimmed to
  // `tok-1`. The last argument `true` skips the runtime step; the runtime test passes `false` to
  // run it. The request URL still comes from `build_api_base()`, not from the first argument.
  cvn::Result<cvn::ApplyCodexResult> apply(const std::string& token = "  tok-1 \n") {
    return cvn::apply_codex_config(machine, {"https://elsewhere.example", token, true});
  }
};

TEST_F(CodexApply, NoConfigYet) {
  auto applied = apply();
  ASSERT_TRUE(applied.ok()) << applied.error();
  EXPECT_EQ(cvn::to_json(*applied).dump(), R"({"config_path":")" + config().string() +
                                               R"(","backup_path":null,"env_key":"CVN_API_KEY","base_url":"https://relay.example/v1",)"
                                               R"("legacy_profile_line":null})");
  // Exactly one request means one fetch per apply with no retry.
  ASSERT_EQ(http.requests.size(), 1u);
  EXPECT_EQ(http.requests[0].url, cvn::build_api_base() + "/client/codex-config");
  // The trimmed token goes out as a bearer header in `sensitive_headers`.
  EXPECT_EQ(http.requests[0].sensitive_headers,
            (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer tok-1"}}));
  // With no earlier config, the whole file is written fresh, and the provider table is written
  // inline on one line.
  EXPECT_EQ(cvn::test::read_file(config()),
            "model = \"gpt-5-codex\"\nmodel_provider = \"corvane\"\nmodel_providers = { corvane = { name = "
            "\"Corvane\", base_url = \"https://relay.example/v1\", wire_api = \"responses\", requires_openai_auth = "
            "true } }\n");
  // The key is exported single-quoted under the default variable name.
  EXPECT_EQ(cvn::test::read_file(codex() / "corvane.env"), "export CVN_API_KEY='sk-live'\n");
  EXPECT_EQ(cvn::test::read_file(codex() / "auth.json"), "{\n  \"OPENAI_API_KEY\": \"sk-live\"\n}\n");
  // config.toml, corvane.env, auth.json and the lock file.
  EXPECT_EQ(std::distance(fs::directory_iterator(codex()), fs::directory_iterator()), 4);
  // A fresh setup counts as configured for the status check.
  EXPECT_TRUE(cvn::get_codex_status(machine)->configured);
}

TEST_F(CodexApply, BackupsAndTheSameSecondTwice) {
  const std::string original = "# mine\r\nmodel = 'o3'\r\n";
  cvn::test::write_file(config(), original);
  // The mode is set to 0640 so the check after the apply shows that rewriting `config.toml` keeps
  // it.
  fs::permissions(config(), fs::perms(0640));
  auto first = apply();
  ASSERT_TRUE(first.ok()) << first.error();
  // The stamp is the clock time to the whole second.
  const fs::path backup = codex() / "config.cvn-backup-20260304050607.toml";
  EXPECT_EQ(first->backup_path, backup.string());
  EXPECT_EQ(cvn::test::read_file(backup), original);
  const std::string after_first = cvn::test::read_file(config());
  // The user's comment and CRLF line endings survive; only the model value is rewritten, now with
  // double quotes.
  EXPECT_TRUE(after_first.starts_with("# mine\r\nmodel = \"gpt-5-codex\"\r\n")) << after_first;
  struct stat info {};
  ::stat(config().c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0640u);  // config.toml keeps its permission bits

  test.clock.at += 150ms;  // still the same second
  auto second = apply();
  ASSERT_TRUE(second.ok()) << second.error();
  // A second apply in the same second reuses the same backup name and overwrites it with the first
  // apply's output. Running the apply again leaves `config.toml` unchanged.
  EXPECT_EQ(second->backup_path, first->backup_path);
  EXPECT_EQ(cvn::test::read_file(backup), after_first);
  EXPECT_EQ(cvn::test::read_file(config()), after_first);
}

// The most common Codex user: a ChatGPT sign-in and an old profile selector. After setup Codex
// starts and sends the key; both old files wait under one stamp.
TEST_F(CodexApply, ChatGptSignInAndLegacyProfile) {
  const std::string old_config = "profile = \"work\"\nmodel = \"o3\"\n";
  const std::string old_auth = R"({"auth_mode":"chatgpt","tokens":{"refresh_token":"rt"}})";
  cvn::test::write_file(config(), old_config);
  cvn::test::write_file(codex() / "auth.json", old_auth);
  auto applied = apply();
  ASSERT_TRUE(applied.ok()) << applied.error();
  // The top-level `profile` line is reported exactly as it stood, without the comment mark added
  // in the file.
  EXPECT_EQ(applied->legacy_profile_line, "profile = \"work\"");
  EXPECT_EQ(cvn::to_json(*applied)["legacy_profile_line"], "profile = \"work\"");
  // The old selector is kept but commented out with `# `, so it no longer selects a profile.
  EXPECT_TRUE(cvn::test::read_file(config()).starts_with("# profile = \"work\"\nmodel = \"gpt-5-codex\"\n"));
  // `auth.json` is merged, not replaced: the key is added, `auth_mode` becomes `apikey` and the
  // ChatGPT tokens are kept. Keys come out in sorted order with two-space indent.
  EXPECT_EQ(cvn::test::read_file(codex() / "auth.json"),
            "{\n  \"OPENAI_API_KEY\": \"sk-live\",\n  \"auth_mode\": \"apikey\",\n  \"tokens\": {\n    "
            "\"refresh_token\": \"rt\"\n  }\n}\n");
  // Both old files are backed up under one stamp.
  EXPECT_EQ(cvn::test::read_file(codex() / "config.cvn-backup-20260304050607.toml"), old_config);
  EXPECT_EQ(cvn::test::read_file(codex() / "auth.cvn-backup-20260304050607.json"), old_auth);
}

TEST_F(CodexApply, ServiceValuesAndDefaults) {
  // Empty `base_url` and `model` values are used as given, not replaced by defaults. `env_key` and
  // `model_provider` from the service override the defaults, while the provider name stays
  // `Corvane`.
  http.response.body =
      R"({"base_url":"","api_key":"k2","env_key":"RELAY_KEY","model":"","model_provider":"relay"})";
  auto applied = apply();
  ASSERT_TRUE(applied.ok()) << applied.error();
  EXPECT_EQ(applied->env_key, "RELAY_KEY");
  EXPECT_EQ(applied->base_url, "");
  EXPECT_EQ(cvn::test::read_file(codex() / "corvane.env"), "export RELAY_KEY='k2'\n");
  EXPECT_EQ(cvn::test::read_file(config()),
            "model = \"\"\nmodel_provider = \"relay\"\nmodel_providers = { relay = { name = \"Corvane\", base_url = "
            "\"\", wire_api = \"responses\", requires_openai_auth = true } }\n");
  // The status looks for the fixed id.
  auto status = cvn::get_codex_status(machine);
  // Status is false because the provider id is `relay`, not the fixed one.
  EXPECT_FALSE(status->configured);
  EXPECT_EQ(status->provider, "relay");
}

// The TOML error stops only the config edit. By then the config backup, `corvane.env` and
// `auth.json` have all been written.
TEST_F(CodexApply, ProvidersThatAreNotATableLeaveConfigAlone) {
  const std::string original = "model_providers = \"corvane\"\n";
  cvn::test::write_file(config(), original);
  auto applied = apply();
  EXPECT_EQ(applied.error(), "edit Codex config: model_providers is not a table");
  EXPECT_EQ(cvn::test::read_file(config()), original);
  EXPECT_EQ(cvn::test::read_file(codex() / "config.cvn-backup-20260304050607.toml"), original);
  EXPECT_TRUE(fs::exists(codex() / "corvane.env"));
  EXPECT_TRUE(fs::exists(codex() / "auth.json"));
}

// Each case records which files the Codex home holds when its step fails, which shows the order of
// the steps.
TEST_F(CodexApply, FailuresStopAtTheirStep) {
  struct Case {
    std::string name;
    std::string body;
    int status;
    std::string token;
    std::string error;
    std::vector<std::string> files;  // what the Codex home holds afterwards
  };
  // A blank token fails before any request. The HTTP status and body appear in the error. A bad
  // `env_key` is rejected before any file is written. A blank key is caught only after
  // `corvane.env` exists.
  const std::vector<Case> cases = {
      {"blank token", "{}", 200, " \n ", "login session is required", {}},
      {"HTTP error", R"({"error":"no"})", 403, "t", R"(Codex config HTTP 403 Forbidden: {"error":"no"})", {}},
      {"bad env_key", R"({"base_url":"u","api_key":"k","env_key":"1X"})", 200, "t", "invalid environment variable name: 1X", {}},
      {"blank api key", R"({"base_url":"u","api_key":"  "})", 200, "t", "api key is required", {"corvane.env"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts without a Codex home, so files from an earlier case cannot count.
    fs::remove_all(codex());
    http.response = {c.status, c.body, std::nullopt};
    EXPECT_EQ(apply(c.token).error(), c.error);
    std::vector<std::string> files;
    // A failure before any write leaves no Codex home at all, so the listing is guarded.
    if (fs::exists(codex())) {
      for (const auto& item : fs::directory_iterator(codex())) files.push_back(item.path().filename().string());
    }
    EXPECT_EQ(files, c.files);
  }
  // This is the file left by the last case: the key of spaces is trimmed to empty and still
  // written.
  EXPECT_EQ(cvn::test::read_file(codex() / "corvane.env"), "export CVN_API_KEY=''\n");

  fs::remove_all(codex());
  http.response = {200, R"({"base_url":"u","api_key":"k"})", std::nullopt};
  // A directory named `config.toml` makes reading it fail. `auth.json` already exists, so it is
  // written before the config is read.
  fs::create_directories(config());
  EXPECT_EQ(apply().error(), "read Codex config: Is a directory");
  EXPECT_TRUE(fs::exists(codex() / "auth.json"));
}

TEST_F(CodexApply, RuntimeStepRunsFirstUnlessSkipped) {
  // Run alone first to capture the exact error the apply must return.
  const auto runtime = cvn::ensure_runtime_internal(machine);
  ASSERT_FALSE(runtime.ok()) << "this machine has no application directories, so the runtime step fails";
  // With `false` the runtime step runs first. Its failure is returned unchanged, and no request or
  // file follows.
  auto applied = cvn::apply_codex_config(machine, {"", "tok", false});
  EXPECT_EQ(applied.error(), runtime.error());
  EXPECT_TRUE(http.requests.empty());
  EXPECT_FALSE(fs::exists(codex()));
}

}  // namespace
