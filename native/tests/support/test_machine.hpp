#pragma once
// A Machine for tests of the session and command code: a chosen home directory, a fixed clock,
// the in-memory credential store, and a process runner, HTTP client and app handle that refuse to run.
#include <map>
#include <optional>

#include "platform/machine.hpp"
#include "support/fake_credential_store.hpp"

namespace cvn::test {

class FixedHome : public HomeDirectory {
 public:
  std::optional<fs::path> path;  // nullopt: no home directory can be named
  Result<fs::path> home() override {
    if (!path) return cvn::fail("cannot locate home directory");
    return *path;
  }
};

class FixedClock : public Clock {
 public:
  std::chrono::system_clock::time_point at{};
  std::chrono::system_clock::time_point now() override { return at; }
};

class NoProcesses : public ProcessRunner {
 public:
  Result<ProcessOutcome> run(const ProcessSpec&) override { return cvn::fail("no processes in this test"); }
  Result<ProcessOutcome> run_inheriting(const ProcessSpec&) override {
    return cvn::fail("no processes in this test");
  }
  Result<void> spawn_detached(const ProcessSpec&) override { return cvn::fail("no processes in this test"); }
};

class NoHttp : public HttpClient {
 public:
  Result<HttpResponse> get(const HttpRequest&) override { return cvn::fail("no network in this test"); }
};

class NoApp : public AppHandle {
 public:
  Result<fs::path> local_data_dir() override { return cvn::fail("no app in this test"); }
  Result<fs::path> resource_dir() override { return cvn::fail("no app in this test"); }
  Result<fs::path> executable_path() override { return cvn::fail("no app in this test"); }
  std::optional<fs::path> pick_folder(const std::string&, const fs::path&) override { return std::nullopt; }
};

// A chosen set of variables and login shell; nothing comes from the real process.
class FixedEnvironment : public Environment {
 public:
  std::map<std::string, std::string> variables;
  std::optional<std::string> shell;
  std::optional<std::string> variable(const std::string& name) override {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> login_shell() override { return shell; }
};

struct TestMachine {
  FixedHome home;
  FixedClock clock;
  FakeCredentialStore credentials;
  NoProcesses processes;
  NoHttp http;
  NoApp app;
  FixedEnvironment environment;
  Machine machine{home, clock, credentials, processes, http, app, environment};
};

}  // namespace cvn::test
