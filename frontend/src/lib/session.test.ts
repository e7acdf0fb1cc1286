import { describe, expect, it } from "vitest";
import { cooldownSeconds, restoredSession, sanitizeEmailCode, saveSessionArgs, sessionFromResponse } from "./session";

const BASE = "https://api.example.test";

describe("session from a service answer", () => {
  const previous = {
    api_base: BASE,
    access_token: "old",
    refresh_token: "r-old",
    refresh_expires_at: "2026-02-01T00:00:00Z",
    email: "old@example.test",
  };

  it("takes every field of a full answer", () => {
    expect(
      sessionFromResponse(
        {
          access_token: "a",
          refresh_token: "r",
          expires_at: "e",
          refresh_expires_at: "re",
          customer: { email: "new@example.test" },
        },
        BASE,
        previous,
      ),
    ).toEqual({ api_base: BASE, access_token: "a", refresh_token: "r", expires_at: "e", refresh_expires_at: "re", email: "new@example.test" });
  });

  it("keeps the previous refresh token, its expiry and e-mail when the answer lacks them", () => {
    expect(sessionFromResponse({ access_token: "a", expires_at: "e", customer: { id: 1 } }, BASE, previous)).toEqual({
      api_base: BASE,
      access_token: "a",
      refresh_token: "r-old",
      expires_at: "e",
      refresh_expires_at: "2026-02-01T00:00:00Z",
      email: "old@example.test",
    });
  });

  it.each([[null], [{ access_token: "a" }], [{ access_token: "a", customer: null }]])("refuses %j", (answer) => {
    expect(sessionFromResponse(answer as never, BASE, previous)).toBeNull();
  });

  it("sends absent fields as empty texts to save_session", () => {
    expect(saveSessionArgs({ api_base: BASE, access_token: "a" })).toEqual({
      apiBase: BASE,
      accessToken: "a",
      refreshToken: "",
      expiresAt: "",
      refreshExpiresAt: "",
      email: "",
    });
  });
});

describe("restore", () => {
  it.each<[unknown, string | null, boolean]>([
    [null, null, false],
    ["text", null, false],
    [{ api_base: BASE, access_token: "" }, null, false],
    [{ api_base: BASE, access_token: "a", email: "x@y.z" }, "a", false],
    [{ api_base: `${BASE}/`, access_token: "a" }, "a", true],
    [{ api_base: "https://other.example.test", access_token: "a" }, "a", true],
    [{ access_token: "a" }, "a", true],
  ])("%j", (stored, token, changed) => {
    const restored = restoredSession(stored, BASE);
    if (token === null) {
      expect(restored).toBeNull();
      return;
    }
    expect(restored?.session.access_token).toBe(token);
    expect(restored?.session.api_base).toBe(BASE);
    expect(restored?.changed).toBe(changed);
  });
});

describe("code field and cooldown", () => {
  it.each([
    ["12ab34", "1234"],
    ["1234567890", "123456"],
    [" 9 8-7 ", "987"],
    ["abc", ""],
    ["１２３", ""],
  ])("%s keeps %s", (typed, kept) => {
    expect(sanitizeEmailCode(typed)).toBe(kept);
  });

  it.each<[unknown, number]>([
    [undefined, 60],
    [0, 60],
    [-5, 60],
    ["90", 60],
    [90, 90],
    [1, 1],
  ])("resend after %s gives %i", (value, seconds) => {
    expect(cooldownSeconds(value)).toBe(seconds);
  });
});
