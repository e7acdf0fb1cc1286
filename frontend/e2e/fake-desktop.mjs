// The one stand-in for the native bridge the browser tests inject into the page (before the page's own
// scripts run). It answers the commands the page uses as the native side does, from a small state:
// the session in memory, Codex configured or not, the Codex backups, the doctor's findings and,
// for a build with the runtime switch, the runtime. Every call is logged in `window.__cvnCalls` as
// `{ name, args }`. A test passes only what differs from a fresh home:
//
//   await startSignedIn(ctx, { desktop: { configured: true, backups: [...] } });
//   await context.addInitScript(installFakeDesktop, { configured: false });

/**
 * options (plain data; Playwright hands them to the page as JSON):
 *   configured      Codex selects our provider (default false); one-click setup and a restore change it
 *   configPath      what get_codex_status names (default "/home/u/.codex/config.toml")
 *   findings        what diagnose_codex answers (default none)
 *   backups         what list_codex_backups answers, newest first (default none)
 *   restore         { delayMs, stamp }: restore_codex_backup waits delayMs, then backs up the current
 *                   files under stamp (a new record on top of the list) and takes the chosen
 *                   backup's provider as the selected one (none without a config half)
 *   runtime         { missing: [names], progress: [[event, ms]...] }: answers get_runtime_status and
 *                   ensure_runtime; ensure_runtime sends each progress event, waits its ms, and then
 *                   every component is installed. Without it both are unknown commands.
 */
export function installFakeDesktop(options = {}) {
  const codexHome = "/home/u/.codex";
  const configPath = options.configPath ?? `${codexHome}/config.toml`;
  const calls = [];
  const state = {
    session: null,
    configured: options.configured ?? false,
    // config.toml exists without selecting us (after restoring a backup of another provider)
    configExists: false,
    backups: options.backups ?? [],
    missing: options.runtime?.missing ?? [],
  };
  const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
  const COMPONENTS = [
    { name: "node", label: "Node.js", version: "v22.11.0" },
    { name: "git", label: "Git", version: "git version 2.39.5" },
    { name: "codex", label: "Codex CLI", version: "0.50.0" },
  ];
  const runtimeStatus = () => ({
    platform: "linux-x64",
    runtime_base_dir: "/home/u/.local/share/corvane",
    runtime_dir: "/home/u/.local/share/corvane/runtime/linux-x64",
    ready: state.missing.length === 0,
    components: COMPONENTS.map(({ name, label, version }) => {
      const installed = !state.missing.includes(name);
      return { name, label, installed, detail: installed ? version : "not found" };
    }),
  });

  const commands = {
    load_session: () => state.session,
    save_session: (args) => {
      state.session = { api_base: args.apiBase, access_token: args.accessToken, refresh_token: args.refreshToken, email: args.email };
      return null;
    },
    clear_session: () => (state.session = null),
    get_codex_status: () => ({
      config_path: configPath,
      exists: state.configured || state.configExists,
      configured: state.configured,
      provider: state.configured ? "corvane" : null,
    }),
    apply_codex_config: () => {
      state.configured = true;
      return {
        config_path: configPath,
        backup_path: `${configPath}.bak`,
        env_key: "CORVANE_API_KEY",
        base_url: "http://127.0.0.1/v1",
        legacy_profile_line: null,
      };
    },
    diagnose_codex: () => options.findings ?? [],
    list_codex_backups: () => state.backups,
    restore_codex_backup: async (args) => {
      const chosen = state.backups.find((backup) => backup.timestamp === args.timestamp);
      if (!chosen) throw `restore Codex backup: no backup ${args.timestamp}`;
      await sleep(options.restore?.delayMs ?? 0);
      const stamp = options.restore?.stamp ?? "20261213101010";
      const current = { timestamp: stamp, config_path: `${codexHome}/config.cvn-backup-${stamp}.toml`, auth_path: null, model_provider: state.configured ? "corvane" : null, has_chatgpt_login: false };
      state.backups = [current, ...state.backups];
      // A backup without a config half was taken when there was no config.toml: it goes.
      state.configured = chosen.model_provider === "corvane";
      state.configExists = chosen.config_path !== null;
      return { config_path: chosen.config_path === null ? null : configPath, auth_path: chosen.auth_path === null ? null : `${codexHome}/auth.json`, backup_timestamp: stamp };
    },
  };
  if (options.runtime) {
    commands.get_runtime_status = runtimeStatus;
    commands.ensure_runtime = async () => {
      // As the native side reports the installer's progress while the command runs.
      for (const [event, ms] of options.runtime.progress ?? []) {
        window.dispatchEvent(new CustomEvent("cvn-desktop-event", { detail: JSON.stringify(event) }));
        await sleep(ms);
      }
      state.missing = [];
      return { ok: true };
    };
  }

  window.__cvnCalls = calls;
  window.__CVN_DESKTOP__ = {
    invoke: async (name, args) => {
      calls.push({ name, args });
      const command = commands[name];
      // The native bridge rejects with the error text alone.
      if (!command) throw `unknown command ${name}`;
      return command(args);
    },
  };
}

/** The commands the page has called so far, in order, as `{ name, args }`. */
export const desktopCalls = (page) => page.evaluate(() => window.__cvnCalls);

/** Only the names of those commands. */
export const desktopCallNames = async (page) => (await desktopCalls(page)).map((call) => call.name);
