import { afterEach, describe, expect, it, vi } from "vitest";
import { API_BASE } from "../api/base";
import { loadDashboardSnapshot } from "./dataRefresh";

const session = { api_base: API_BASE, access_token: "t" };
const backup = { timestamp: "20261213010203", config_path: "c", auth_path: "a", model_provider: "corvane", has_chatgpt_login: false };

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__CVN_DESKTOP__;
});

/** A fetch whose answers wait until released, so the test sees what was started before any answer. */
function gatedFetch(answer: (path: string) => { status: number; body: unknown }) {
  const started: string[] = [];
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      const path = url.slice(API_BASE.length);
      started.push(path);
      await gate;
      const reply = answer(path);
      return new Response(JSON.stringify(reply.body), { status: reply.status });
    }),
  );
  return { started, release };
}

describe("data refresh sources", () => {
  it.each([
    [false, ["get_codex_status", "list_codex_backups"], null],
    [true, ["get_codex_status", "get_runtime_status", "list_codex_backups"], { ready: true }],
  ])("starts all seven requests at once (runtime switch %s)", async (runtimeSwitch, commands, runtimeStatus) => {
    const { started, release } = gatedFetch((path) => ({
      status: 200,
      body: path === "/client/announcements" ? { items: [{ id: 1 }], banners: [{ id: 2 }] } : { items: [], count: 1 },
    }));
    const invoked: string[] = [];
    window.__CVN_DESKTOP__ = {
      invoke: async (name: string) => {
        invoked.push(name);
        if (name === "list_codex_backups") return [backup];
        return name === "get_codex_status" ? { configured: true } : { ready: true };
      },
    };
    const pending = loadDashboardSnapshot(session, { forceUsage: true, runtimeSwitch });
    await vi.waitFor(() => expect(started).toHaveLength(7));
    expect([...started].sort()).toEqual([
      "/client/accounts/usage?force=1",
      "/client/announcements",
      "/client/me",
      "/client/orders",
      "/client/plans",
      "/client/pool",
      "/client/referral",
    ]);
    expect(invoked).toEqual(commands);
    release();
    const snapshot = await pending;
    expect(snapshot.announcements).toEqual([{ id: 1 }]);
    expect(snapshot.codexStatus).toEqual({ configured: true });
    expect(snapshot.runtimeStatus).toEqual(runtimeStatus);
    expect(snapshot.codexBackups).toEqual([backup]);
  });

  it.each([
    ["fails", async () => Promise.reject("list backups: permission denied")],
    ["answers no list", async () => ({ items: [] })],
  ])("leaves the backups unknown, and the rest loaded, when the backup list %s", async (_name, listAnswer) => {
    const { release } = gatedFetch(() => ({ status: 200, body: {} }));
    window.__CVN_DESKTOP__ = {
      invoke: async (name: string) => (name === "list_codex_backups" ? listAnswer() : { configured: true }),
    };
    release();
    const snapshot = await loadDashboardSnapshot(session, { forceUsage: true, runtimeSwitch: false });
    expect([snapshot.codexStatus, snapshot.codexBackups]).toEqual([{ configured: true }, null]);
  });

  it.each<[string, (path: string) => number, boolean, unknown]>([
    ["one service request", (path) => (path === "/client/referral" ? 500 : 200), false, expect.objectContaining({ status: 500, message: "down" })],
    ["the status command", () => 200, true, "read Codex config: broken"],
  ])("fails as a whole when %s fails", async (_name, statusOf, commandFails, failure) => {
    const { release } = gatedFetch((path) => ({ status: statusOf(path), body: statusOf(path) === 200 ? {} : { error: "down" } }));
    window.__CVN_DESKTOP__ = {
      invoke: async () => {
        if (commandFails) throw "read Codex config: broken";
        return { configured: false };
      },
    };
    release();
    await expect(loadDashboardSnapshot(session, { forceUsage: true, runtimeSwitch: false })).rejects.toEqual(failure);
  });
});
