// get_codex_status and the config.toml editor on large files (5,000 to 20,000 lines).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "codex/codex_config_writer.hpp"
#include "codex/codex_status.hpp"

namespace {

namespace fs = std::filesystem;

// A config.toml of about `lines` lines in the shapes users write: comments, top-level keys,
// profiles, other providers, MCP servers with arrays and multi-line strings, and the service's
// provider (with an env_key to remove) near the end.
std::string make_config(int lines) {
  // The header string is four lines (comment, model, approval_policy, blank), which is why written
  // starts at 4 on the next line.
  std::string text = "# Codex CLI configuration\nmodel = \"o3\"\napproval_policy = \"on-request\"\n\n";
  int written = 4;
  // The loop stops once written reaches lines - 12, which leaves room for the final provider
  // block. The last block can still overshoot by up to 10 lines, so the result is near `lines` but
  // not exact. Example: lines = 5000 stops at written >= 4988, and each cycle of three blocks adds
  // 5 + 6 + 10 = 21 lines.
  for (int i = 0; written < lines - 12; ++i) {
    const std::string n = std::to_string(i);
    // i % 3 rotates profile, provider and MCP server blocks, so the three shapes appear about
    // equally often.
    switch (i % 3) {
      case 0:
        text += "# profile " + n + "\n[profiles.p" + n + "]\nmodel = \"gpt-4.1\"\nmodel_reasoning_effort = 'high'\n\n";
        written += 5;
        break;
      case 1:
        // Each provider carries a trailing comment after base_url and an inline table, so the
        // editor has to step over both.
        text += "[model_providers.provider" + n + "]\nname = \"Provider " + n + "\"\nbase_url = \"https://p" + n +
                ".example/v1\"  # comment\nenv_key = \"P" + n + "_KEY\"\nquery_params = { version = \"" + n + "\" }\n\n";
        written += 6;
        break;
      default:
        // The args array and the triple-quoted description each span several lines, giving 10
        // lines per block as counted below.
        text += "[mcp_servers.s" + n + "]\ncommand = \"npx\"\nargs = [\n  \"-y\",\n  \"server-" + n +
                "\",\n]\ndescription = \"\"\"\nline one\nline two\"\"\"\n\n";
        written += 10;
        break;
    }
  }
  // This entry's id matches the provider id in BM_EditCodexConfig, so the editor must find and
  // rewrite an entry at the very end of a long file and drop its env_key.
  text += "[model_providers.corvane]\nname = \"Old\"\nenv_key = \"CVN_API_KEY\"\nbase_url = \"https://old.example\"\n";
  return text;
}

// Every line from make_config ends in '\n', so counting newlines gives the line count.
int line_count(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// home() returns the same path on every call, so the status reads the temporary directory's
// .codex/config.toml.
class FixedHome : public cvn::HomeDirectory {
 public:
  explicit FixedHome(fs::path path) : path_(std::move(path)) {}
  cvn::Result<fs::path> home() override { return path_; }

 private:
  fs::path path_;
};

// Only the home directory is used by the status; the other parts refuse.
class Unused : public cvn::Clock,
               public cvn::CredentialStore,
               public cvn::ProcessRunner,
               public cvn::HttpClient,
               public cvn::AppHandle,
               public cvn::Environment {
 public:
  // Returns the clock's epoch. Each method below returns a failure or an empty optional, so any
  // use shows up as a failed or absent result.
  std::chrono::system_clock::time_point now() override { return {}; }
  cvn::Result<std::unique_ptr<cvn::CredentialEntry>> open(const std::string&, const std::string&) override {
    return cvn::fail("unused");
  }
  cvn::Result<cvn::ProcessOutcome> run(const cvn::ProcessSpec&) override { return cvn::fail("unused"); }
  cvn::Result<cvn::ProcessOutcome> run_inheriting(const cvn::ProcessSpec&) override { return cvn::fail("unused"); }
  cvn::Result<void> spawn_detached(const cvn::ProcessSpec&) override { return cvn::fail("unused"); }
  cvn::Result<cvn::HttpResponse> get(const cvn::HttpRequest&) override { return cvn::fail("unused"); }
  cvn::Result<fs::path> local_data_dir() override { return cvn::fail("unused"); }
  cvn::Result<fs::path> resource_dir() override { return cvn::fail("unused"); }
  cvn::Result<fs::path> executable_path() override { return cvn::fail("unused"); }
  std::optional<fs::path> pick_folder(const std::string&, const fs::path&) override { return std::nullopt; }
  std::optional<std::string> variable(const std::string&) override { return std::nullopt; }
  std::optional<std::string> login_shell() override { return std::nullopt; }
};

void BM_CodexStatus(benchmark::State& state) {
  // mkdtemp rewrites the trailing XXXXXX in place, which is why it is given the string's mutable
  // buffer.
  std::string dir_pattern = (fs::temp_directory_path() / "cvn-bench-XXXXXX").string();
  const fs::path home = ::mkdtemp(dir_pattern.data());
  fs::create_directories(home / ".codex");
  const std::string text = make_config(static_cast<int>(state.range(0)));
  // Binary mode writes each '\n' unchanged, so the file matches the generated text byte for byte.
  std::ofstream(home / ".codex" / "config.toml", std::ios::binary) << text;

  FixedHome fixed_home(home);
  Unused unused;
  // The one Unused object fills all six roles besides the home directory.
  cvn::Machine machine{fixed_home, unused, unused, unused, unused, unused, unused};
  // Only the loop body is timed; creating and writing the file stay outside the measurement.
  for (auto _ : state) {
    auto status = cvn::get_codex_status(machine);
    // A failed status, or one reporting no file, marks the run as an error instead of timing a
    // shorter path.
    if (!status || !status->exists) state.SkipWithError("status failed");
    benchmark::DoNotOptimize(status);
  }
  // Reports the real line count, which can differ from the requested range(0).
  state.counters["lines"] = line_count(text);
  // The requested size is the N that the oN complexity fit uses.
  state.SetComplexityN(state.range(0));
  fs::remove_all(home);
}

void BM_EditCodexConfig(benchmark::State& state) {
  const std::string text = make_config(static_cast<int>(state.range(0)));
  const cvn::ProviderSettings settings{"gpt-5-codex", "corvane", "https://relay.example/v1"};
  for (auto _ : state) {
    // The edit works on the in-memory text, so each iteration measures parsing and rewriting only.
    auto edited = cvn::edit_codex_config(text, settings);
    if (!edited) state.SkipWithError(edited.error().c_str());
    benchmark::DoNotOptimize(edited);
  }
  state.counters["lines"] = line_count(text);
  state.SetComplexityN(state.range(0));
}

// Each benchmark runs at 5,000, 10,000 and 20,000 lines, reports milliseconds and fits a linear
// curve across the three sizes.
BENCHMARK(BM_CodexStatus)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_EditCodexConfig)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
