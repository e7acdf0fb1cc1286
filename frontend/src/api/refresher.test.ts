import { describe, expect, it, vi } from "vitest";
import type { Session, SignInResponse } from "./types";
import { createSharedRefresher } from "./refresher";

const BASE = "https://api.example.test";
const start: Session = { api_base: BASE, access_token: "a1", refresh_token: "r1", email: "me@x" };

function setup(refresh: (s: Session) => Promise<SignInResponse>, save: (s: Session) => Promise<void> = async () => undefined) {
  const events: string[] = [];
  const refresher = createSharedRefresher({
    apiBase: BASE,
    refreshCall: vi.fn(refresh),
    saveSession: vi.fn(async (s: Session) => {
      events.push(`save ${s.access_token}`);
      await save(s);
    }),
    onRenewed: (s) => events.push(`renewed ${s.access_token}`),
    onExpired: () => {
      events.push("expired");
    },
  });
  return { refresher, events };
}

describe("shared refresher", () => {
  it("stores, then hands over the new record", async () => {
    const { refresher, events } = setup(async () => ({ access_token: "a2", customer: {} }));
    await expect(refresher(start)).resolves.toEqual({ api_base: BASE, access_token: "a2", refresh_token: "r1", email: "me@x" });
    expect(events).toEqual(["save a2", "renewed a2"]);
  });

  it.each<[string, () => Promise<SignInResponse>, () => Promise<void>]>([
    ["a failed refresh call", async () => Promise.reject(new Error("401")), async () => undefined],
    ["an answer without customer", async () => ({ access_token: "a2" }), async () => undefined],
    ["a failed store", async () => ({ access_token: "a2", customer: {} }), async () => Promise.reject(new Error("keychain"))],
  ])("expires the session after %s", async (_name, refresh, save) => {
    const { refresher, events } = setup(refresh, save);
    await expect(refresher(start)).resolves.toBeNull();
    expect(events.at(-1)).toBe("expired");
    expect(events).not.toContain("renewed a2");
  });

  it("expires at once for a record without refresh token", async () => {
    const refresh = vi.fn(async () => ({ access_token: "a2", customer: {} }));
    const { refresher, events } = setup(refresh);
    await expect(refresher({ ...start, refresh_token: undefined })).resolves.toBeNull();
    expect(refresh).not.toHaveBeenCalled();
    expect(events).toEqual(["expired"]);
  });

  it("shares one refresh among calls made while it runs; a late call with the replaced token gets the new record", async () => {
    let count = 0;
    const { refresher } = setup(async () => {
      count += 1;
      await new Promise((resolve) => setTimeout(resolve, 5));
      return { access_token: `a${count + 1}`, customer: {} };
    });
    const outcomes = await Promise.all([refresher(start), refresher(start), refresher(start)]);
    expect(count).toBe(1);
    expect(new Set(outcomes.map((s) => s?.access_token))).toEqual(new Set(["a2"]));
    // A 401 that arrives after the refresh ended, for a request sent with a1: its refresh token
    // is spent, so only the current record may answer it.
    await expect(refresher(start)).resolves.toMatchObject({ access_token: "a2" });
    expect(count).toBe(1);
    // The current token expiring in turn is a new refresh.
    const second = await refresher({ ...start, access_token: "a2" });
    expect(second).toMatchObject({ access_token: "a3" });
    expect(count).toBe(2);
    await expect(refresher(start)).resolves.toMatchObject({ access_token: "a3" });
    expect(count).toBe(2);
  });
});
