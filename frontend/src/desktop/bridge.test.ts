import { afterEach, describe, expect, it, vi } from "vitest";
import { API_BASE, RELEASE_CHANNEL } from "../api/base";
import { DESKTOP_ONLY_MESSAGE, invokeCommand, isDesktop, previewCommand, previewSessionKey } from "./bridge";
import {
  diagnoseCodex,
  listCodexBackups,
  readCodexBackups,
  readCodexFindings,
  restoreCodexBackup,
  UNREADABLE_BACKUPS_TEXT,
  UNREADABLE_FINDINGS_TEXT,
} from "./commands";

afterEach(() => {
  delete window.__CVN_DESKTOP__;
  localStorage.clear();
});

const fullArgs = {
  apiBase: "https://api.example.test",
  accessToken: "a",
  refreshToken: "r",
  expiresAt: "e",
  refreshExpiresAt: "re",
  email: "me@example.test",
};

describe("preview session store", () => {
  it("saves the snake_case record under the channel key and loads it back", async () => {
    await previewCommand("save_session", fullArgs, localStorage, "prod");
    expect(JSON.parse(localStorage.getItem("cvn.desktop.session.prod")!)).toEqual({
      api_base: "https://api.example.test",
      access_token: "a",
      refresh_token: "r",
      expires_at: "e",
      refresh_expires_at: "re",
      email: "me@example.test",
    });
    await expect(previewCommand("load_session", {}, localStorage, "prod")).resolves.toMatchObject({ access_token: "a" });
  });

  it("leaves empty optional fields out and fills absent ones", async () => {
    await previewCommand(
      "save_session",
      { accessToken: "a", refreshToken: "", expiresAt: "", refreshExpiresAt: "" },
      localStorage,
      "prod",
    );
    expect(JSON.parse(localStorage.getItem("cvn.desktop.session.prod")!)).toEqual({
      api_base: API_BASE,
      access_token: "a",
      email: "",
    });
  });

  it("keeps gray and prod sessions apart", async () => {
    await previewCommand("save_session", { ...fullArgs, accessToken: "gray-token" }, localStorage, "gray");
    await expect(previewCommand("load_session", {}, localStorage, "prod")).resolves.toBeNull();
    await expect(previewCommand("load_session", {}, localStorage, "gray")).resolves.toMatchObject({
      access_token: "gray-token",
    });
    expect(previewSessionKey()).toBe(`cvn.desktop.session.${RELEASE_CHANNEL}`);
  });

  it("discards a corrupt entry", async () => {
    localStorage.setItem("cvn.desktop.session.prod", "{broken");
    await expect(previewCommand("load_session", {}, localStorage, "prod")).resolves.toBeNull();
    expect(localStorage.getItem("cvn.desktop.session.prod")).toBeNull();
  });

  it("clears the entry", async () => {
    await previewCommand("save_session", fullArgs, localStorage, "prod");
    await previewCommand("clear_session", {}, localStorage, "prod");
    expect(localStorage.getItem("cvn.desktop.session.prod")).toBeNull();
  });
});

describe("preview commands", () => {
  it("answers the status commands with placeholders", async () => {
    await expect(invokeCommand("get_codex_status")).resolves.toEqual({
      config_path: "",
      exists: false,
      configured: false,
      provider: "browser-preview",
    });
    const runtime = (await invokeCommand("get_runtime_status")) as Record<string, unknown>;
    expect(runtime).toMatchObject({ platform: "browser", ready: true, bundle_available: false, message: "Browser preview mode" });
    expect((runtime.components as Array<{ name: string; label: string }>).map((c) => [c.name, c.label])).toEqual([
      ["node", "Node.js"],
      ["git", "Git"],
      ["codex", "Codex CLI"],
    ]);
  });

  it("finds nothing to diagnose and no backups in a browser", async () => {
    await expect(invokeCommand("diagnose_codex")).resolves.toEqual([]);
    await expect(diagnoseCodex()).resolves.toEqual([]);
    await expect(listCodexBackups()).resolves.toEqual([]);
    await expect(restoreCodexBackup("20260101120000")).rejects.toThrow(DESKTOP_ONLY_MESSAGE);
  });

  it.each(["apply_codex_config", "open_codex_terminal", "ensure_runtime", "choose_runtime_dir", "reset_runtime_dir", "restore_codex_backup"])(
    "refuses %s",
    async (name) => {
      await expect(invokeCommand(name, {})).rejects.toThrow(DESKTOP_ONLY_MESSAGE);
    },
  );

  it("names an unknown command", async () => {
    await expect(invokeCommand("format_disk")).rejects.toThrow(
      "Desktop command is unavailable in browser preview: format_disk",
    );
  });
});

describe("desktop mode", () => {
  it("is detected afresh on every call and passes errors through unchanged", async () => {
    expect(isDesktop()).toBe(false);
    const invoke = vi.fn(async (name: string) => {
      if (name === "apply_codex_config") throw "write Codex config: disk full";
      return { configured: true };
    });
    window.__CVN_DESKTOP__ = { invoke };
    expect(isDesktop()).toBe(true);
    await expect(invokeCommand("get_codex_status")).resolves.toEqual({ configured: true });
    await expect(invokeCommand("apply_codex_config", { skipRuntime: true })).rejects.toBe("write Codex config: disk full");
    expect(invoke).toHaveBeenCalledWith("get_codex_status", {});
    await invokeCommand("save_session", fullArgs);
    expect(localStorage.length).toBe(0);
    delete window.__CVN_DESKTOP__;
    await expect(invokeCommand("get_codex_status")).resolves.toMatchObject({ provider: "browser-preview" });
  });
});

describe("Codex doctor answer", () => {
  it("keeps the four members and counts an unknown level as an error", () => {
    expect(
      readCodexFindings([
        { code: "shell_unreadable", level: "warning", message: "m1", detail: "~/.bashrc" },
        { code: "auth_mode", level: "fatal", message: "m2", detail: "auth.json: auth_mode", extra: 1 },
        { code: "not_configured", level: "error", message: "m3" },
        "junk",
        null,
      ]),
    ).toEqual([
      { code: "shell_unreadable", level: "warning", message: "m1", detail: "~/.bashrc" },
      { code: "auth_mode", level: "error", message: "m2", detail: "auth.json: auth_mode" },
      { code: "not_configured", level: "error", message: "m3", detail: "" },
    ]);
  });

  it.each([null, {}, "[]"])("refuses %j rather than reporting nothing found", (raw) => {
    expect(() => readCodexFindings(raw)).toThrow(UNREADABLE_FINDINGS_TEXT);
  });

  it("asks the desktop bridge and passes its failure through", async () => {
    const finding = { code: "codex_home_env", level: "error", message: "m", detail: "CODEX_HOME" };
    const invoke = vi.fn(async () => [finding]);
    window.__CVN_DESKTOP__ = { invoke };
    await expect(diagnoseCodex()).resolves.toEqual([finding]);
    expect(invoke).toHaveBeenCalledWith("diagnose_codex", {});
    invoke.mockRejectedValueOnce("diagnose_codex failed: HOME unset");
    await expect(diagnoseCodex()).rejects.toBe("diagnose_codex failed: HOME unset");
  });
});

describe("Codex backup list", () => {
  it("keeps well-formed backups newest first and leaves out what is not one", () => {
    expect(
      readCodexBackups([
        { timestamp: "20260101090000", config_path: "/h/.codex/config.toml.bak.20260101090000", auth_path: null, model_provider: "corvane", has_chatgpt_login: false },
        { timestamp: "20261213010203", config_path: "", auth_path: "/h/.codex/auth.json.bak.20261213010203", model_provider: null, has_chatgpt_login: true },
        { timestamp: "2026-01-01", config_path: "/x" },
        { timestamp: 20260101000000 },
        "junk",
        null,
        { timestamp: "20250505050505", has_chatgpt_login: "yes", model_provider: "" },
      ]),
    ).toEqual([
      { timestamp: "20261213010203", config_path: null, auth_path: "/h/.codex/auth.json.bak.20261213010203", model_provider: null, has_chatgpt_login: true },
      { timestamp: "20260101090000", config_path: "/h/.codex/config.toml.bak.20260101090000", auth_path: null, model_provider: "corvane", has_chatgpt_login: false },
      { timestamp: "20250505050505", config_path: null, auth_path: null, model_provider: null, has_chatgpt_login: false },
    ]);
  });

  it.each([null, {}, "[]"])("refuses %j rather than reporting no backups", (raw) => {
    expect(() => readCodexBackups(raw)).toThrow(UNREADABLE_BACKUPS_TEXT);
  });

  it("passes the chosen time to the restore command", async () => {
    const answer = { config_path: "c", auth_path: "a", backup_timestamp: "20261213020000" };
    const invoke = vi.fn(async () => answer);
    window.__CVN_DESKTOP__ = { invoke };
    await expect(restoreCodexBackup("20261213010203")).resolves.toEqual(answer);
    expect(invoke).toHaveBeenCalledWith("restore_codex_backup", { timestamp: "20261213010203" });
  });
});
