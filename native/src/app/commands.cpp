/*
 * Maps command names to handlers, each of which reads its arguments, calls one operation on the
 * machine and turns the outcome into ordered JSON. handle_command finds the row by name, parses
 * the arguments with CommandArgs::parse and runs the handler. It then passes the Result to
 * answer_result, which writes compact JSON or the error text as a JSON string. Handlers return at
 * the first failed argument or operation and pass its failure on unchanged. Exceptions from any
 * step are caught in handle_command and become failed answers.
 */
#include "app/commands.hpp"

#include <array>
#include <exception>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/command_args.hpp"
#include "app/desktop_events.hpp"
#include "app/session_store.hpp"
#include "base/json_text.hpp"
#include "codex/codex_apply.hpp"
#include "codex/codex_backups.hpp"
#include "codex/codex_doctor.hpp"
#include "codex/codex_status.hpp"
#include "codex/codex_terminal.hpp"
#include "runtime/runtime_installer.hpp"
#include "runtime/runtime_settings.hpp"
#include "runtime/runtime_status.hpp"

namespace cvn {
namespace {

using ordered_json = nlohmann::ordered_json;
using CommandResult = Result<ordered_json>;

// Each command takes its arguments in the listed order, so the first bad key is the one reported.

CommandResult run_load_session(const CommandArgs&, Machine& machine, const CommandHooks&) {
  auto session = load_session(machine);
  if (!session) return session.failure();
  // No stored session answers JSON null, which the page can tell apart from a failure.
  if (!*session) return ordered_json(nullptr);
  return stored_session_json(**session);
}

CommandResult run_save_session(const CommandArgs& args, Machine& machine, const CommandHooks&) {
  auto api_base = args.required_text("apiBase");
  if (!api_base) return api_base.failure();
  auto access_token = args.required_text("accessToken");
  if (!access_token) return access_token.failure();
  auto refresh_token = args.optional_text("refreshToken");
  if (!refresh_token) return refresh_token.failure();
  auto expires_at = args.optional_text("expiresAt");
  if (!expires_at) return expires_at.failure();
  auto refresh_expires_at = args.optional_text("refreshExpiresAt");
  if (!refresh_expires_at) return refresh_expires_at.failure();
  auto email = args.required_text("email");
  if (!email) return email.failure();

  // Optional values stay nullopt when the page omitted them or sent null.
  auto saved = save_session(machine, {*api_base, *access_token, *refresh_token, *expires_at,
                                      *refresh_expires_at, *email});
  if (!saved) return saved.failure();
  return ordered_json(nullptr);
}

CommandResult run_clear_session(const CommandArgs&, Machine& machine, const CommandHooks&) {
  auto cleared = clear_session(machine);
  if (!cleared) return cleared.failure();
  return ordered_json(nullptr);
}

CommandResult run_get_codex_status(const CommandArgs&, Machine& machine, const CommandHooks&) {
  auto status = get_codex_status(machine);
  if (!status) return status.failure();
  return to_json(*status);
}

CommandResult run_apply_codex_config(const CommandArgs& args, Machine& machine, const CommandHooks&) {
  auto api_base = args.required_text("apiBase");
  if (!api_base) return api_base.failure();
  auto access_token = args.required_text("accessToken");
  if (!access_token) return access_token.failure();
  auto skip_runtime = args.optional_boolean("skipRuntime");
  if (!skip_runtime) return skip_runtime.failure();

  // skipRuntime that is absent or null counts as false.
  auto applied = apply_codex_config(machine, {*api_base, *access_token, skip_runtime->value_or(false)});
  if (!applied) return applied.failure();
  return to_json(*applied);
}

CommandResult run_diagnose_codex(const CommandArgs&, Machine& machine, const CommandHooks&) {
  auto findings = diagnose_codex(machine);
  if (!findings) return findings.failure();
  return to_json(*findings);
}

CommandResult run_open_codex_terminal(const CommandArgs&, Machine& machine, const CommandHooks&) {
  // The session is not loaded here; open_codex_terminal receives a callback that loads it and
  // fails with "login session is required" when none is stored.
  return open_codex_terminal(machine, [](Machine& machine) -> Result<std::string> {
    auto session = load_session(machine);
    if (!session) return session.failure();
    if (!*session) return fail("login session is required");
    return (*session)->access_token;
  });
}

CommandResult run_get_runtime_status(const CommandArgs&, Machine& machine, const CommandHooks&) {
  auto status = runtime_status(machine);
  if (!status) return status.failure();
  return to_json(*status);
}

CommandResult run_ensure_runtime(const CommandArgs&, Machine& machine, const CommandHooks& hooks) {
  InstallOptions options;
  options.cancel = hooks.cancel;
  // Without emit_event no progress callback is set, so nothing is built for events no one
  // receives.
  if (hooks.emit_event) {
    // The throttle lives inside the mutable lambda, so its state carries across progress calls.
    // hooks is captured by reference, so this callback must not run after the function returns.
    options.progress = [&hooks, throttle = ProgressThrottle()](const InstallProgress& progress) mutable {
      if (throttle.admit(progress, ProgressThrottle::Clock::now())) hooks.emit_event(runtime_progress_event(progress));
    };
  }
  auto ensured = ensure_runtime_internal(machine, options);
  if (!ensured) return ensured.failure();
  return to_json(*ensured);
}

CommandResult run_choose_runtime_dir(const CommandArgs&, Machine& machine, const CommandHooks&) {
  auto chosen = choose_runtime_dir(machine);
  if (!chosen) return chosen.failure();
  // An empty choice answers JSON null rather than a failure.
  if (!*chosen) return ordered_json(nullptr);
  return to_json(**chosen);
}

CommandResult run_reset_runtime_dir(const CommandArgs&, Machine& machine, const CommandHooks&) {
  auto status = reset_runtime_dir(machine);
  if (!status) return status.failure();
  return to_json(*status);
}

CommandResult run_list_codex_backups(const CommandArgs&, Machine& machine, const CommandHooks&) {
  auto backups = list_codex_backups(machine);
  if (!backups) return backups.failure();
  return to_json(*backups);
}

CommandResult run_restore_codex_backup(const CommandArgs& args, Machine& machine, const CommandHooks&) {
  auto timestamp = args.required_text("timestamp");
  if (!timestamp) return timestamp.failure();
  auto restored = restore_codex_backup(machine, *timestamp);
  if (!restored) return restored.failure();
  return to_json(*restored);
}

// A plain function pointer keeps the row a literal type, so the table can be constexpr.
struct CommandRow {
  std::string_view name;
  CommandResult (*run)(const CommandArgs&, Machine&, const CommandHooks&);
};

// Lookup is by name alone, so the row order does not affect dispatch.
constexpr std::array kCommands = {
    CommandRow{"load_session", run_load_session},
    CommandRow{"save_session", run_save_session},
    CommandRow{"clear_session", run_clear_session},
    CommandRow{"get_codex_status", run_get_codex_status},
    CommandRow{"apply_codex_config", run_apply_codex_config},
    CommandRow{"open_codex_terminal", run_open_codex_terminal},
    CommandRow{"get_runtime_status", run_get_runtime_status},
    CommandRow{"ensure_runtime", run_ensure_runtime},
    CommandRow{"choose_runtime_dir", run_choose_runtime_dir},
    CommandRow{"reset_runtime_dir", run_reset_runtime_dir},
    CommandRow{"diagnose_codex", run_diagnose_codex},
    CommandRow{"list_codex_backups", run_list_codex_backups},
    CommandRow{"restore_codex_backup", run_restore_codex_backup},
};

// Error texts may carry bytes from the system (paths, messages); they must still reach the page.
std::string error_json(const std::string& text) {
  // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing, so any error text can
  // be written.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CommandAnswer failed(const std::string& text) { return {true, false, error_json(text)}; }

}  // namespace

CommandAnswer answer_result(const Result<ordered_json>& result) {
  if (!result) return failed(result.error());
  try {
    // The strict handler throws on text that is not UTF-8; the catch below turns that into a
    // failed answer.
    return {true, true, result->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict)};
  } catch (const nlohmann::json::exception& error) {
    return failed(json_error_description(error));
  }
}

std::string command_not_found_text(const std::string& name) { return "Command " + name + " not found"; }

CommandAnswer handle_command(const std::string& name, const std::string& args_json, bool bytes_payload,
                             Machine& machine, const CommandHooks& hooks) {
  // Nothing thrown below may reach the shell: every failure becomes an answer here.
  try {
    const CommandRow* row = nullptr;
    for (const auto& candidate : kCommands) {
      // There is no break, so with duplicate names the last matching row would win.
      if (candidate.name == name) row = &candidate;
    }
    // An unknown name answers handled = false with empty JSON, leaving the not-found text to the
    // caller.
    if (row == nullptr) return {false, false, ""};

    // Arguments are parsed only after the name is found, so an unknown command never reports
    // argument errors.
    const CommandArgs args = CommandArgs::parse(name, args_json, bytes_payload);
    return answer_result(row->run(args, machine, hooks));
  } catch (const std::exception& error) {
    // A std::exception reports its what() text; any other thrown type gets the fixed message
    // below.
    return failed(error.what());
  } catch (...) {
    return failed("unexpected failure in command " + name);
  }
}

}  // namespace cvn
