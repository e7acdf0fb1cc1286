// apply_codex_config end to end: the real cvn-invoke executable with a temporary HOME, and a
// loopback server on the port of the test build's built-in API base standing in for the service.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <cstdio>
#include <regex>

#include "base/text.hpp"
#include "build_config.hpp"
#include "support/loopback_http_server.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using cvn::test::LoopbackHttpServer;

// CVN_TEST_BINARY_DIR overrides the location; otherwise cvn-invoke is looked for one directory
// above the directory of the running test executable.
fs::path invoke_path() {
  if (const char* dir = std::getenv("CVN_TEST_BINARY_DIR")) return fs::path(dir) / "cvn-invoke";
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "cvn-invoke";
}

struct Run {
  std::string output;  // standard output and error
  int exit_code = -1;
};

Run invoke(const fs::path& home, const std::string& command, const std::string& args) {
  // Every value is single-quoted for the shell, and 2>&1 merges standard error into output, so
  // diagnostics show in assertion messages.
  const std::string line = "HOME=" + cvn::shell_single_quote(home.string()) + " " +
                           cvn::shell_single_quote(invoke_path().string()) + " " + command + " " +
                           cvn::shell_single_quote(args) + " 2>&1";
  Run run;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[1024];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int status = ::pclose(pipe);
  // exit_code stays -1 when popen fails or the child did not exit normally, for example when a
  // signal ended it.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

using cvn::test::mode_of;

// The port of the built-in API base; the test build points it at 127.0.0.1.
std::optional<int> api_base_port() {
  std::smatch match;
  const std::string base(cvn::build::api_base);
  if (!std::regex_match(base, match, std::regex(R"(http://127\.0\.0\.1:(\d+)/*)"))) return std::nullopt;
  return std::stoi(match[1]);
}

// Where allowed (root, or user namespaces), this process and the cvn-invoke it starts get a
// network namespace of their own, so the built-in port is free even while a real service
// listens on it on this machine. Otherwise the shared loopback is used.
void isolate_network_once() {
  // The function-local static runs the attempt at most once per process, no matter how many tests
  // call it.
  static const bool done = [] {
    // Without the privilege to create a network namespace the test goes on with the shared
    // loopback.
    if (::unshare(CLONE_NEWNET) != 0) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // A new namespace's loopback interface starts down, so its flags are read and written back
    // with IFF_UP set before anything can listen on it.
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0) ::close(fd);
    return up;
  }();
  (void)done;
}

class CodexApplyInvoke : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto port = api_base_port();
    // Skipping avoids sending the test's token to a real remote service.
    if (!port) GTEST_SKIP() << "built-in API base " << cvn::build::api_base << " is not a loopback address";
    isolate_network_once();
    ASSERT_TRUE(fs::exists(invoke_path())) << invoke_path();
    server = std::make_unique<LoopbackHttpServer>(*port);
    // The canned answer includes a single quote in the key, to exercise shell quoting, and an
    // unknown member, which must be ignored.
    server->reply_with({200, "OK", "application/json",
                        R"({"base_url":"https://relay.example/v1","api_key":"sk-e2e 'quoted'","extra":1})"});
  }
  std::unique_ptr<LoopbackHttpServer> server;
  cvn::test::TempDir home;
  fs::path codex() const { return home.path() / ".codex"; }
};

TEST_F(CodexApplyInvoke, FirstConfiguration) {
  const auto run = invoke(home.path(), "apply_codex_config",
                          R"({"apiBase":"http://elsewhere.invalid","accessToken":"  tok-e2e\n","skipRuntime":true})");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, R"({"config_path":")" + (codex() / "config.toml").string() +
                            R"(","backup_path":null,"env_key":"CVN_API_KEY","base_url":"https://relay.example/v1",)"
                            R"("legacy_profile_line":null})"
                            "\n");
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/client/codex-config");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer tok-e2e");

  // The key is shell-quoted, with each ' written as '\'' so sourcing the file restores it exactly.
  EXPECT_EQ(cvn::test::read_file(codex() / "corvane.env"), "export CVN_API_KEY='sk-e2e '\\''quoted'\\'''\n");
  EXPECT_EQ(cvn::test::read_file(codex() / "auth.json"), "{\n  \"OPENAI_API_KEY\": \"sk-e2e 'quoted'\"\n}\n");
  // Both files hold the key, so they are readable by the owner only.
  EXPECT_EQ(mode_of(codex() / "corvane.env"), 0600u);
  EXPECT_EQ(mode_of(codex() / "auth.json"), 0600u);
  EXPECT_EQ(cvn::test::read_file(codex() / "config.toml"),
            "model = \"gpt-5-codex\"\nmodel_provider = \"corvane\"\nmodel_providers = { corvane = { name = "
            "\"Corvane\", base_url = \"https://relay.example/v1\", wire_api = \"responses\", requires_openai_auth = "
            "true } }\n");

  const auto status = invoke(home.path(), "get_codex_status", "{}");
  EXPECT_EQ(status.output, R"({"config_path":")" + (codex() / "config.toml").string() +
                               R"(","exists":true,"configured":true,"provider":"corvane"})"
                               "\n");
}

// Two calls in the same UTC second report the same backup, and the second overwrites it.
TEST_F(CodexApplyInvoke, SecondCallInTheSameSecondOverwritesTheBackup) {
  // An empty apiBase and an existing config file make each call take a backup before rewriting.
  const std::string args = R"({"apiBase":"","accessToken":"tok","skipRuntime":true})";
  const std::regex backup_member(R"re("backup_path":"([^"]+)")re");
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Each attempt starts from a fresh .codex holding only the original config, so backups from
    // earlier attempts cannot be counted.
    fs::remove_all(codex());
    const std::string original = "# kept\nmodel = \"o3\"\n[profiles.a]\nmodel = \"x\"\n";
    cvn::test::write_file(codex() / "config.toml", original);
    const auto first = invoke(home.path(), "apply_codex_config", args);
    const std::string after_first = cvn::test::read_file(codex() / "config.toml");
    const auto second = invoke(home.path(), "apply_codex_config", args);
    ASSERT_EQ(first.exit_code, 0) << first.output;
    ASSERT_EQ(second.exit_code, 0) << second.output;
    std::smatch first_backup, second_backup;
    ASSERT_TRUE(std::regex_search(first.output, first_backup, backup_member)) << first.output;
    ASSERT_TRUE(std::regex_search(second.output, second_backup, backup_member)) << second.output;
    // The backup name carries 14 digits, a timestamp to the second, which is why two calls in one
    // second share a name.
    EXPECT_TRUE(std::regex_match(first_backup[1].str(),
                                 std::regex(".*/\\.codex/config\\.cvn-backup-[0-9]{14}\\.toml")));
    if (first_backup[1] != second_backup[1]) continue;  // the calls straddled a second; try again

    const std::vector<fs::path> backups = [&] {
      std::vector<fs::path> found;
      for (const auto& item : fs::directory_iterator(codex())) {
        if (item.path().filename().string().starts_with("config.cvn-backup-")) found.push_back(item.path());
      }
      return found;
    }();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].string(), first_backup[1].str());
    // The backup holds the config as it was right before the second call, so the first backup was
    // overwritten rather than kept. The second rewrite leaves the config unchanged.
    EXPECT_EQ(cvn::test::read_file(backups[0]), after_first);
    EXPECT_EQ(cvn::test::read_file(codex() / "config.toml"), after_first);
    // The leading comment survives while model is replaced and the provider line is added.
    EXPECT_TRUE(after_first.starts_with("# kept\nmodel = \"gpt-5-codex\"\nmodel_provider = \"corvane\"\n"));
    return;
  }
  FAIL() << "no two calls fell into the same second in five attempts";
}

}  // namespace
