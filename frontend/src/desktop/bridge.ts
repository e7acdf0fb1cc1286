// One wrapper for every native command. Inside the desktop window the host's injected bridge answers;
// in a plain browser a preview fallback stands in, so the same interface runs in both.
import { API_BASE, RELEASE_CHANNEL } from "../api/base";

interface DesktopBridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __CVN_DESKTOP__?: DesktopBridge;
  }
}

/** Asked afresh on every call: the bridge may be injected after the page has started. */
export function isDesktop(): boolean {
  return typeof window !== "undefined" && typeof window.__CVN_DESKTOP__?.invoke === "function";
}

export const DESKTOP_ONLY_MESSAGE = "This action is only available in the desktop client.";

export function previewSessionKey(channel: string = RELEASE_CHANNEL): string {
  return `cvn.desktop.session.${channel}`;
}

export const PREVIEW_CODEX_STATUS = Object.freeze({
  config_path: "",
  exists: false,
  configured: false,
  provider: "browser-preview",
});

function previewComponent(name: string, label: string) {
  return { name, label, installed: true, bundled: false, required_path: "", detail: "Browser preview mode" };
}

export const PREVIEW_RUNTIME_STATUS = Object.freeze({
  platform: "browser",
  runtime_base_dir: "",
  default_runtime_base_dir: "",
  runtime_dir: "",
  bin_dir: "",
  bundle_available: false,
  ready: true,
  path_configured: false,
  message: "Browser preview mode",
  components: [
    previewComponent("node", "Node.js"),
    previewComponent("git", "Git"),
    previewComponent("codex", "Codex CLI"),
  ],
});

const DESKTOP_ONLY_COMMANDS = new Set([
  "apply_codex_config",
  "open_codex_terminal",
  "ensure_runtime",
  "choose_runtime_dir",
  "reset_runtime_dir",
  "restore_codex_backup",
]);

function textOf(value: unknown): string {
  return value === undefined || value === null ? "" : String(value);
}

/** The stored preview record: snake_case, empty optional fields left out. */
export function previewSessionRecord(args: Record<string, unknown>): Record<string, string> {
  const record: Record<string, string> = {
    api_base: args.apiBase === undefined || args.apiBase === null ? API_BASE : String(args.apiBase),
    access_token: textOf(args.accessToken),
  };
  const optional: Array<[string, unknown]> = [
    ["refresh_token", args.refreshToken],
    ["expires_at", args.expiresAt],
    ["refresh_expires_at", args.refreshExpiresAt],
  ];
  for (const [key, value] of optional) {
    const text = textOf(value);
    if (text !== "") record[key] = text;
  }
  record.email = textOf(args.email);
  return record;
}

export async function previewCommand(
  name: string,
  args: Record<string, unknown>,
  storage: Storage = window.localStorage,
  channel: string = RELEASE_CHANNEL,
): Promise<unknown> {
  const key = previewSessionKey(channel);
  switch (name) {
    case "load_session": {
      const raw = storage.getItem(key);
      if (raw === null) return null;
      try {
        return JSON.parse(raw);
      } catch {
        storage.removeItem(key);
        return null;
      }
    }
    case "save_session":
      storage.setItem(key, JSON.stringify(previewSessionRecord(args)));
      return null;
    case "clear_session":
      storage.removeItem(key);
      return null;
    case "get_codex_status":
      return { ...PREVIEW_CODEX_STATUS };
    case "diagnose_codex":
      // Nothing to inspect in a browser: no Codex home, no shell.
      return [];
    case "list_codex_backups":
      // No Codex home in a browser, so nothing was ever backed up.
      return [];
    case "get_runtime_status":
      return { ...PREVIEW_RUNTIME_STATUS, components: PREVIEW_RUNTIME_STATUS.components.map((c) => ({ ...c })) };
    default:
      if (DESKTOP_ONLY_COMMANDS.has(name)) throw new Error(DESKTOP_ONLY_MESSAGE);
      throw new Error(`Desktop command is unavailable in browser preview: ${name}`);
  }
}

/** Runs a native command; failures reject with the command's own error text, untranslated. */
export function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = typeof window !== "undefined" ? window.__CVN_DESKTOP__ : undefined;
  if (bridge && typeof bridge.invoke === "function") return bridge.invoke(name, args) as Promise<T>;
  return previewCommand(name, args) as Promise<T>;
}
