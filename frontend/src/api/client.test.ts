import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { normaliseApiBase, resolveApiBase, resolveReleaseChannel, API_BASE } from "./base";
import { ApiError, SESSION_EXPIRED_TEXT, authRequest, errorFromBody, parseBody, setSessionRefresher } from "./client";
import { getAnnouncements, getPlans, getUsage, register } from "./endpoints";
import type { Session } from "./types";
import { createSharedRefresher } from "./refresher";

interface Call {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | undefined;
}

type Reply = { status: number; body: string } | Error;

/** A fetch that records every call and answers from a function of the call. */
function fakeFetch(answer: (call: Call) => Reply | Promise<Reply>) {
  const calls: Call[] = [];
  const fetchMock = vi.fn(async (url: string, init: RequestInit = {}) => {
    const call: Call = {
      url,
      method: init.method ?? "GET",
      headers: { ...(init.headers as Record<string, string>) },
      body: init.body as string | undefined,
    };
    calls.push(call);
    const reply = await answer(call);
    if (reply instanceof Error) throw reply;
    return new Response(reply.body === "" ? null : reply.body, { status: reply.status });
  });
  vi.stubGlobal("fetch", fetchMock);
  return calls;
}

const json = (status: number, value: unknown): Reply => ({ status, body: JSON.stringify(value) });
const expired = json(401, { error: { code: "unauthorized", message: "Token is expired" } });

function session(extra: Partial<Session> = {}): Session {
  return { api_base: API_BASE, access_token: "old-token", refresh_token: "refresh-1", ...extra };
}

afterEach(() => {
  vi.unstubAllGlobals();
  setSessionRefresher(null);
});

describe("base and channel", () => {
  it.each([
    ["https://api.example.test", "https://api.example.test"],
    ["  https://api.example.test///  ", "https://api.example.test"],
    ["http://203.0.113.40:4000/", "https://default.example.test"],
    ["http://203.0.113.40:3000", "https://default.example.test"],
    ["http://127.0.0.1:4000", "https://default.example.test"],
    [" http://localhost:4000// ", "https://default.example.test"],
    ["https://127.0.0.1:4000", "https://127.0.0.1:4000"],
    ["http://127.0.0.1:18787", "http://127.0.0.1:18787"],
  ])("%s resolves to %s", (configured, resolved) => {
    expect(resolveApiBase(configured, "https://default.example.test/")).toBe(resolved);
  });

  it("the page's own base has no trailing slash", () => {
    expect(API_BASE).toBe(normaliseApiBase(API_BASE));
  });

  it.each([
    [" GRAY ", "gray"],
    ["gray", "gray"],
    ["prod", "prod"],
    ["", "prod"],
    [undefined, "prod"],
    ["grey", "prod"],
  ])("channel %j is %s", (configured, channel) => {
    expect(resolveReleaseChannel(configured)).toBe(channel);
  });
});

describe("reading failures", () => {
  it.each<[number, string, string, string | undefined, string | undefined]>([
    [400, JSON.stringify({ error: "plain refusal" }), "plain refusal", undefined, undefined],
    [400, JSON.stringify({ error: { code: "email_code_invalid", message: "bad code", detail: "bad code" } }), "email_code_invalid: bad code", "email_code_invalid", "bad code"],
    [400, JSON.stringify({ error: { code: "email_code_invalid", message: "bad code", detail: "3 tries left" } }), "email_code_invalid: bad code | detail: 3 tries left", "email_code_invalid", "3 tries left"],
    [409, JSON.stringify({ error: { message: "only a message", detail: "more" } }), "only a message | detail: more", undefined, "more"],
    [422, JSON.stringify({ error: { code: "quantity_invalid" } }), "quantity_invalid: HTTP 422", "quantity_invalid", undefined],
    [502, "", "HTTP 502", undefined, undefined],
    [500, "<html>Bad Gateway</html>", "<html>Bad Gateway</html>", undefined, undefined],
    [404, JSON.stringify({ nothing: true }), "HTTP 404", undefined, undefined],
  ])("status %i body %s", (status, body, message, code, detail) => {
    const error = errorFromBody(status, parseBody(body));
    expect(error).toBeInstanceOf(ApiError);
    expect(error.name).toBe("ApiError");
    expect({ status: error.status, message: error.message, code: error.code, detail: error.detail }).toEqual({
      status,
      message,
      code,
      detail,
    });
  });

  it("hands a non-JSON success body back under error", async () => {
    fakeFetch(() => ({ status: 200, body: "not json" }));
    await expect(authRequest(session(), "/client/me")).resolves.toEqual({ error: "not json" });
  });

  it("lets a network failure through as the fetch error itself", async () => {
    const failure = new TypeError("Failed to fetch");
    fakeFetch(() => failure);
    await expect(authRequest(session(), "/client/me")).rejects.toBe(failure);
  });
});

describe("request forms", () => {
  it("sends bearer GETs with JSON headers and the usage force flag", async () => {
    const calls = fakeFetch(() => json(200, { items: [] }));
    await getUsage(session(), true);
    await getUsage(session(), false);
    expect(calls.map((c) => c.url)).toEqual([
      `${API_BASE}/client/accounts/usage?force=1`,
      `${API_BASE}/client/accounts/usage`,
    ]);
    expect(calls[0]).toMatchObject({
      method: "GET",
      body: undefined,
      headers: { Accept: "application/json", "Content-Type": "application/json", Authorization: "Bearer old-token" },
    });
  });

  it("sends the one typed code both as invite and referral code, without Authorization", async () => {
    const calls = fakeFetch(() => json(200, { access_token: "a", customer: {} }));
    await register("a@b.c", " pw ", "123456", "");
    expect(calls[0].url).toBe(`${API_BASE}/client/register`);
    expect(calls[0].headers.Authorization).toBeUndefined();
    expect(JSON.parse(calls[0].body!)).toEqual({
      email: "a@b.c",
      password: " pw ",
      email_code: "123456",
      invite_code: "",
      referral_code: "",
    });
  });

  it("defaults absent lists to empty ones", async () => {
    fakeFetch(() => json(200, { audience: "all" }));
    await expect(getPlans(session())).resolves.toEqual([]);
    await expect(getAnnouncements(session())).resolves.toEqual({ items: [], banners: [], popups: [], audience: "all" });
  });
});

describe("refresh and retry once", () => {
  let refreshCalls: number;

  beforeEach(() => {
    refreshCalls = 0;
  });

  function installRefresher(outcome: () => Promise<Session | null>) {
    const refresher = vi.fn(async () => {
      refreshCalls += 1;
      return outcome();
    });
    setSessionRefresher(refresher);
    return refresher;
  }

  it("retries once with the new token after a qualifying 401", async () => {
    const calls = fakeFetch((call) =>
      call.headers.Authorization === "Bearer new-token" ? json(200, { email: "x" }) : expired,
    );
    installRefresher(async () => session({ access_token: "new-token" }));
    await expect(authRequest(session(), "/client/me")).resolves.toEqual({ email: "x" });
    expect(calls.map((c) => c.headers.Authorization)).toEqual(["Bearer old-token", "Bearer new-token"]);
    expect(refreshCalls).toBe(1);
  });

  it.each([
    ["invalid client session"],
    ["missing client session"],
    ["token is expired"],
    ["Invalid Token"],
    ["UNAUTHORISED"],
    ["request Unauthorized"],
  ])("refreshes for %s", async (text) => {
    fakeFetch((call) => (call.headers.Authorization === "Bearer new-token" ? json(200, {}) : json(401, { error: text })));
    installRefresher(async () => session({ access_token: "new-token" }));
    await authRequest(session(), "/client/pool");
    expect(refreshCalls).toBe(1);
  });

  it.each<[string, Reply, Partial<Session>, boolean]>([
    ["a 401 without a known text", json(401, { error: "forbidden plan" }), {}, true],
    ["a 403 with a known text", json(403, { error: "unauthorized" }), {}, true],
    ["a session without refresh token", expired, { refresh_token: undefined }, true],
    ["an empty refresh token", expired, { refresh_token: "" }, true],
    ["an empty refresher slot", expired, {}, false],
  ])("does not refresh for %s", async (_name, reply, extra, withRefresher) => {
    fakeFetch(() => reply);
    if (withRefresher) installRefresher(async () => session({ access_token: "new-token" }));
    const failure = await authRequest(session(extra), "/client/me").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect((failure as ApiError).code).not.toBe("session_expired");
    expect(refreshCalls).toBe(0);
  });

  it("hands a second 401 to the caller without a second refresh", async () => {
    const calls = fakeFetch(() => expired);
    installRefresher(async () => session({ access_token: "new-token" }));
    const failure = (await authRequest(session(), "/client/me").catch((e: unknown) => e)) as ApiError;
    expect(failure.status).toBe(401);
    expect(failure.message).toBe("unauthorized: Token is expired");
    expect(calls).toHaveLength(2);
    expect(refreshCalls).toBe(1);
  });

  it.each([
    ["nothing", null],
    ["a record without access token", session({ access_token: "" })],
  ])("raises session_expired when the refresher yields %s", async (_name, outcome) => {
    const calls = fakeFetch(() => expired);
    installRefresher(async () => outcome);
    const failure = (await authRequest(session(), "/client/me").catch((e: unknown) => e)) as ApiError;
    expect({ status: failure.status, code: failure.code, message: failure.message }).toEqual({
      status: 401,
      code: "session_expired",
      message: SESSION_EXPIRED_TEXT,
    });
    expect(calls).toHaveLength(1);
  });

  it("makes ONE refresh call for seven concurrent 401s and retries each once", async () => {
    let releaseRefresh!: () => void;
    const refreshGate = new Promise<void>((resolve) => (releaseRefresh = resolve));
    let refreshRequests = 0;
    const calls = fakeFetch(async (call) => {
      if (call.url.endsWith("/client/refresh")) {
        refreshRequests += 1;
        await refreshGate;
        return json(200, { access_token: "new-token", refresh_token: "refresh-2", customer: { email: "u@x" } });
      }
      return call.headers.Authorization === "Bearer new-token" ? json(200, { path: call.url }) : expired;
    });
    const saved: Session[] = [];
    let expiredCount = 0;
    setSessionRefresher(
      createSharedRefresher({
        apiBase: API_BASE,
        refreshCall: async (s) => {
          const { refreshCall } = await import("./endpoints");
          return refreshCall(s);
        },
        saveSession: async (s) => {
          saved.push(s);
        },
        onRenewed: () => undefined,
        onExpired: () => {
          expiredCount += 1;
        },
      }),
    );
    const paths = ["/client/me", "/client/pool", "/client/plans", "/client/orders", "/client/referral", "/client/announcements", "/client/accounts/usage?force=1"];
    const pending = paths.map((path) => authRequest(session(), path));
    // let every first attempt meet its 401 before the refresh answers
    await vi.waitFor(() => expect(calls.filter((c) => c.headers.Authorization === "Bearer old-token")).toHaveLength(7));
    releaseRefresh();
    const results = await Promise.all(pending);
    expect(results.map((r) => (r as { path: string }).path)).toEqual(paths.map((p) => API_BASE + p));
    expect(refreshRequests).toBe(1);
    expect(JSON.parse(calls.find((c) => c.url.endsWith("/client/refresh"))!.body!)).toEqual({ refresh_token: "refresh-1" });
    expect(calls.filter((c) => c.headers.Authorization === "Bearer new-token")).toHaveLength(7);
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject({ access_token: "new-token", refresh_token: "refresh-2", email: "u@x" });
    expect(expiredCount).toBe(0);
  });
});
