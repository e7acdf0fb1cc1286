#pragma once
// The small interfaces through which the core reaches the machine. Real backends live next to
// this file; tests substitute fakes where the real part cannot be had.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace cvn {

namespace fs = std::filesystem;

// The current user's home directory: HOME when set and non-empty, else the account database.
class HomeDirectory {
 public:
  virtual ~HomeDirectory() = default;
  // Fails with "cannot locate home directory".
  virtual Result<fs::path> home() = 0;
};

// The process environment and the user's own shell: what programs started from a terminal see.
class Environment {
 public:
  virtual ~Environment() = default;
  // nullopt when the variable is not set.
  virtual std::optional<std::string> variable(const std::string& name) = 0;
  // The user's login shell: $SHELL when set and non-empty, else the account database's entry.
  virtual std::optional<std::string> login_shell() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() = 0;
};

// A secure per-user store of generic passwords addressed by service and account (the macOS
// Keychain's contract). Failure texts are the store's descriptions, e.g.
// "Couldn't access platform secure storage: {description}".
class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  // nullopt: the item does not exist.
  virtual Result<std::optional<std::string>> read() = 0;
  // Creates the item or replaces its data.
  virtual Result<void> write(const std::string& secret) = 0;
  // true when an item was deleted, false when none existed.
  virtual Result<bool> remove() = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Opening never touches the store's contents.
  virtual Result<std::unique_ptr<CredentialEntry>> open(const std::string& service,
                                                        const std::string& account) = 0;
};

struct ProcessSpec {
  // A name without "/" is looked up along `path` when given, else along the client's PATH.
  std::string program;
  std::vector<std::string> args;
  // PATH for the child (and for finding `program`); nullopt keeps the client's environment.
  std::optional<std::string> path;
  // nullopt: no limit. A run that exceeds its limit is killed and reported as timed out.
  std::optional<std::chrono::milliseconds> timeout;
  // Variables set (or replaced) in the child's environment on top of the client's.
  std::vector<std::pair<std::string, std::string>> environment;
  // run(): bytes kept of each captured stream; the rest is read and dropped.
  std::size_t output_limit = 1 << 20;
};

struct ProcessOutcome {
  bool exited = false;  // ended by exit(); exit_code is meaningful
  int exit_code = -1;
  int signal = 0;  // terminating signal when !exited
  bool timed_out = false;
  std::string out;  // raw bytes of standard output
  std::string err;  // raw bytes of standard error
  bool success() const { return exited && exit_code == 0 && !timed_out; }
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs to completion with standard input empty, capturing both streams, in a session of its
  // own (no controlling terminal, so an interactive shell cannot stop on it).
  // Fails only when the program cannot be started (the system's description).
  virtual Result<ProcessOutcome> run(const ProcessSpec& spec) = 0;
  // Runs with inherited standard streams and waits for the exit status.
  virtual Result<ProcessOutcome> run_inheriting(const ProcessSpec& spec) = 0;
  // Starts without waiting; fails only when the program cannot be started.
  virtual Result<void> spawn_detached(const ProcessSpec& spec) = 0;
};

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Headers whose values must never appear in any debug output (e.g. Authorization).
  std::vector<std::pair<std::string, std::string>> sensitive_headers;
  std::chrono::milliseconds timeout{30000};
  // A longer body is not read on: the response gets body_error "response too large".
  std::size_t body_limit = 1024 * 1024;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  // Set when the status arrived but the body could not be read whole.
  std::optional<std::string> body_error;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // GET over http or https with a fresh connection per call; redirects are not followed. Fails
  // (with the transport's own description) only when no response arrives: name resolution,
  // connection, TLS, time-out, a bad header, another protocol.
  virtual Result<HttpResponse> get(const HttpRequest& request) = 0;
};

// The running application as the runtime manager sees it (the desktop shell's app handle).
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Per-user, per-application data directory (on Linux $XDG_DATA_HOME/com.corvane.desktop).
  virtual Result<fs::path> local_data_dir() = 0;
  // Directory holding the installed application's resources.
  virtual Result<fs::path> resource_dir() = 0;
  virtual Result<fs::path> executable_path() = 0;
  // Modal folder picker; nullopt when the user cancels. Runs on the UI thread.
  virtual std::optional<fs::path> pick_folder(const std::string& title, const fs::path& start) = 0;
};

// Everything a command may touch.
struct Machine {
  HomeDirectory& home;
  Clock& clock;
  CredentialStore& credentials;
  ProcessRunner& processes;
  HttpClient& http;
  AppHandle& app;
  Environment& environment;
};

}  // namespace cvn
