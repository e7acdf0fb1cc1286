/*
 * Runs one-click setup end to end: installs the runtime unless skipped, fetches the provider
 * configuration with the trimmed access token and fills in defaults, then sets the user env
 * variable and the auth file before config.toml is touched. The config step runs under the Codex
 * home's lock in a loop. Each pass reads a snapshot, backs it up, comments out a legacy profile
 * line, edits in the provider settings and replaces the file with replace_file_if_unchanged. The
 * result, rendered by to_json, reports the paths and values used.
 */
#include "codex/codex_apply.hpp"

#include "base/constants.hpp"
#include "base/text.hpp"
#include "codex/codex_backups.hpp"
#include "codex/codex_config_writer.hpp"
#include "codex/codex_files.hpp"
#include "codex/codex_home.hpp"
#include "runtime/runtime_installer.hpp"

namespace cvn {

// A field the service left out takes a built-in default; a response without a model gives
// "gpt-5-codex". base_url has no default, and api_key only loses surrounding Unicode whitespace.
EffectiveCodexValues effective_values(const CodexConfigResponse& response) {
  EffectiveCodexValues values;
  values.env_key = response.env_key.value_or(std::string(kApiKeyVariable));
  values.model = response.model.value_or("gpt-5-codex");
  values.provider_id = response.model_provider.value_or(std::string(kProviderId));
  values.api_key = trim_unicode_whitespace(response.api_key);
  values.base_url = response.base_url;
  return values;
}

Result<ApplyCodexResult> apply_codex_config(Machine& machine, const ApplyCodexInput& input) {
  // The runtime step comes first, so a failed install returns before any fetch or file write.
  if (!input.skip_runtime) {
    auto runtime = ensure_runtime_internal(machine);
    if (!runtime) return runtime.failure();
  }
  const std::string api_base = build_api_base();
  const std::string token = trim_unicode_whitespace(input.access_token);
  auto response = fetch_codex_config(machine.http, api_base, token);
  if (!response) return response.failure();
  const EffectiveCodexValues values = effective_values(*response);

  // One stamp for both backups of this setup, so that they can be found together.
  const auto now = machine.clock.now();
  // The env variable and auth file are written before the Codex dir is created or locked; a
  // failure in either returns before config.toml is read.
  if (auto env = set_user_env(machine, values.env_key, values.api_key); !env) return env.failure();
  if (auto auth = write_codex_auth(machine, values.api_key, now); !auth) return auth.failure();

  auto dir = codex_dir(machine);
  if (!dir) return dir.failure();
  if (auto created = create_dir_all(*dir, ErrorWording::plain); !created) return fail("create Codex dir: " + created.error());

  const fs::path config_path = *dir / "config.toml";
  auto lock = lock_codex_home(*dir);
  if (!lock) return lock.failure();

  std::optional<fs::path> backup_path;
  std::optional<std::string> legacy_line;
  // Codex itself rewrites config.toml (when the user trusts a project, for one); when that
  // happens between our read and our replace, the step starts over once with its text.
  for (int attempt = 0;; ++attempt) {
    // Each pass reads the file again, so a retry works on the text Codex wrote.
    auto seen = read_snapshot(config_path, ErrorWording::plain);
    if (!seen) return fail("read Codex config: " + seen.error());
    if (!is_valid_utf8(seen->content)) return fail("read Codex config: stream did not contain valid UTF-8");

    // Every pass uses the same `now`, so a retry writes its backup under the same name as the pass
    // before it; a missing config.toml gets no backup.
    if (seen->exists) {
      backup_path = *dir / config_backup_name(now);
      if (auto backup = replace_file(*backup_path, seen->content, config_backup_mode(seen->mode), ErrorWording::plain);
          !backup) {
        return fail("write Codex backup: " + backup.error());
      }
    }

    // A provider entry that cannot be set fails here, before config.toml is touched.
    const LegacyProfileEdit legacy = comment_out_legacy_profile(seen->content);
    auto edited = edit_codex_config(legacy.text, {values.model, values.provider_id, values.base_url});
    if (!edited) return edited.failure();
    // The snapshot is passed only on the first pass; later passes pass null. A false result runs
    // the loop again, and only a true one records the legacy line and leaves the loop.
    auto replaced = replace_file_if_unchanged(config_path, *edited, std::nullopt, attempt == 0 ? &*seen : nullptr,
                                              ErrorWording::plain);
    if (!replaced) return fail("write Codex config: " + replaced.error());
    if (*replaced) {
      legacy_line = legacy.line;
      break;
    }
  }

  ApplyCodexResult result;
  result.config_path = path_text(config_path);
  if (backup_path) result.backup_path = path_text(*backup_path);
  result.env_key = values.env_key;
  result.base_url = values.base_url;
  result.legacy_profile_line = legacy_line;
  return result;
}

nlohmann::ordered_json to_json(const ApplyCodexResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["config_path"] = result.config_path;
  out["backup_path"] = result.backup_path ? nlohmann::ordered_json(*result.backup_path) : nlohmann::ordered_json(nullptr);
  out["env_key"] = result.env_key;
  out["base_url"] = result.base_url;
  out["legacy_profile_line"] =
      result.legacy_profile_line ? nlohmann::ordered_json(*result.legacy_profile_line) : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace cvn
