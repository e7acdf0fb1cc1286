/*
 * Opens a terminal that runs the Codex CLI after refreshing its credentials: it ensures the
 * runtime, fetches the service's Codex settings with the caller's token, writes the key into
 * auth.json and the env file, then launches a shell line that sources that file. Each step stops
 * the chain on failure.
 */
#include "codex/codex_terminal.hpp"

#include "base/constants.hpp"
#include "base/text.hpp"
#include "codex/codex_apply.hpp"
#include "codex/codex_config_fetch.hpp"
#include "codex/codex_files.hpp"
#include "codex/codex_home.hpp"
#include "platform/terminal_launcher.hpp"
#include "runtime/runtime_installer.hpp"
#include "runtime/runtime_paths.hpp"

namespace cvn {

std::string terminal_command_line(const fs::path& home, const fs::path& env_file, const fs::path& bin_dir) {
  // The env file is sourced only if it exists, so a terminal opened after sign-out still starts
  // codex, just without the key.
  const std::string env = shell_single_quote(path_text(env_file));
  const std::string search_path =
      path_text(bin_dir) + ":" + std::string(kSystemSearchPath);
  // The runtime directory comes before both the system path and the inherited PATH, so its codex
  // is found first.
  return "cd " + shell_single_quote(path_text(home)) + "; if [ -f " + env + " ]; then . " + env +
         "; fi; export PATH=" + shell_single_quote(search_path) + ":\"$PATH\"; codex";
}

Result<void> open_codex_terminal_for_platform(Machine& machine, const fs::path& bin_dir) {
  auto home = machine.home.home();
  if (!home) return fail("cannot locate home directory");
  auto dir = codex_dir(machine);
  if (!dir) return dir.failure();
  const std::string line = terminal_command_line(*home, *dir / std::string(kEnvFileName), bin_dir);
  if (auto launched = launch_terminal(machine.processes, machine.environment, line); !launched) {
    return fail("open Codex terminal: " + launched.error());
  }
  return ok();
}

Result<nlohmann::ordered_json> open_codex_terminal(Machine& machine, const AccessTokenSource& access_token) {
  if (auto runtime = ensure_runtime_internal(machine); !runtime) return runtime.failure();
  auto token = access_token(machine);
  if (!token) return token.failure();
  auto response = fetch_codex_config(machine.http, build_api_base(), trim_unicode_whitespace(*token));
  if (!response) return response.failure();
  auto paths = runtime_paths(machine);
  if (!paths) return paths.failure();
  const EffectiveCodexValues values = effective_values(*response);
  // The auth file is written before the env file, so a failed auth write leaves the env file as it
  // was.
  if (auto auth = write_codex_auth(machine, values.api_key, machine.clock.now()); !auth) return auth.failure();
  if (auto env = set_user_env(machine, values.env_key, values.api_key); !env) return env.failure();
  if (auto opened = open_codex_terminal_for_platform(machine, paths->bin_dir); !opened) return opened.failure();
  nlohmann::ordered_json result = nlohmann::ordered_json::object();
  result["command"] = "codex";
  return result;
}

}  // namespace cvn
