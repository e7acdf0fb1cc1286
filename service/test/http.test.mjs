import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import { after, before, beforeEach, describe, test } from "node:test";
import { parseArgs } from "../server.mjs";
import { errorOf, sleep, startService } from "./harness.mjs";

let svc;
before(async () => {
  svc = await startService();
});
after(() => svc.close());
beforeEach(() => svc.post("/__dev/reset", {}));

describe("HTTP surface", () => {
  test("CORS preflight and CORS headers on answers and refusals", async () => {
    const pre = await fetch(`${svc.base}/client/accounts/usage?force=1`, {
      method: "OPTIONS",
      headers: {
        Origin: "http://127.0.0.1:18788",
        "Access-Control-Request-Method": "GET",
        "Access-Control-Request-Headers": "authorization, content-type, accept",
      },
    });
    assert.equal(pre.status, 204);
    assert.equal(pre.headers.get("access-control-allow-origin"), "*");
    const allowed = pre.headers.get("access-control-allow-headers").toLowerCase().split(/,\s*/);
    for (const h of ["authorization", "content-type", "accept"]) assert.ok(allowed.includes(h), h);
    const methods = pre.headers.get("access-control-allow-methods").split(/,\s*/);
    for (const m of ["GET", "POST", "OPTIONS"]) assert.ok(methods.includes(m), m);
    assert.equal(pre.headers.get("access-control-allow-private-network"), "true");

    const refused = await svc.get("/client/me");
    assert.equal(refused.status, 401);
    assert.equal(refused.headers.get("access-control-allow-origin"), "*");
    const page = await fetch(`${svc.base}/__dev/requests`);
    assert.equal(page.headers.get("access-control-allow-origin"), "*");
  });

  test("malformed requests get error records, not crashes", async () => {
    const cases = [
      [() => svc.call("POST", "/client/login", { body: "{not json" }), 400, "invalid_json"],
      [() => svc.get("/client/nothing-here"), 404, "not_found"],
      [() => svc.call("DELETE", "/client/me"), 405, "method_not_allowed"],
      [() => svc.get("/__dev/pay/%E0%A4%A"), 400, "invalid_request"],
      [() => svc.post("/client/login", { email: "x@example.test" }), 400, "invalid_request"],
      [() => svc.post("/client/login", []), 400, "invalid_request"],
      [() => svc.post("/client/register", { email: "bad", password: "secret-1", email_code: "1" }), 400, "invalid_email"],
      [() => svc.post("/client/register", { email: "a@example.test", password: "123", email_code: "1" }), 400, "invalid_password"],
    ];
    for (const [send, status, code] of cases) {
      const r = await send();
      assert.equal(r.status, status, r.text);
      assert.equal(r.json.error.code, code);
      assert.equal(typeof r.json.error.message, "string");
      assert.equal(typeof r.json.error.detail, "string");
    }
    // The service is still answering.
    assert.equal((await svc.get("/__dev/scenario")).status, 200);
  });

  test("the request log counts calls, marks bearer headers and skips the control API", async () => {
    const u = await svc.user({ email: "log@example.test" });
    await svc.get("/client/me", u.token);
    await svc.post("/client/refresh", { refresh_token: u.session.refresh_token });
    await svc.post("/client/refresh", { refresh_token: "spent" });
    await fetch(`${svc.base}/client/me`, { method: "OPTIONS" });
    await svc.get("/client/orders", u.token);
    const all = (await svc.get("/__dev/requests?preflight=1")).json.items;
    assert.deepEqual(
      all.map((r) => [r.method, r.path, r.auth, r.status]),
      [
        ["GET", "/client/me", true, 200],
        ["POST", "/client/refresh", false, 200],
        ["POST", "/client/refresh", false, 401],
        ["OPTIONS", "/client/me", false, 204],
        ["GET", "/client/orders", true, 200],
      ],
    );
    const list = async (query) => (await svc.get(`/__dev/requests${query}`)).json.items.map((r) => `${r.method} ${r.path}`);
    assert.deepEqual(await list(""), ["GET /client/me", "POST /client/refresh", "POST /client/refresh", "GET /client/orders"]);
    assert.deepEqual(await list("?path=/client/refresh"), ["POST /client/refresh", "POST /client/refresh"]);
    assert.deepEqual(await list("?path=/client/me&preflight=1"), ["GET /client/me", "OPTIONS /client/me"]);
    assert.deepEqual(await list("?method=get"), ["GET /client/me", "GET /client/orders"]);
    assert.deepEqual(await list(`?since=${all[2].seq}&preflight=1`), ["OPTIONS /client/me", "GET /client/orders"]);
    await svc.post("/__dev/requests/clear", {});
    assert.equal((await svc.get("/__dev/requests")).json.items.length, 0);
  });

  test("a bad scenario is refused whole and changes nothing", async () => {
    const before = (await svc.get("/__dev/scenario")).json;
    const cases = [
      { stock: 0, noSuchKey: 1 },
      { stock: -1 },
      { quotas: "sideways" },
      { quotas: ["normal", "nope"] },
      { codexCheck: "maybe" },
      { orderPayment: "cash" },
      { announcements: "none" },
      { tokenTtlSeconds: 1.5 },
    ];
    for (const settings of cases) {
      const r = await svc.post("/__dev/scenario", settings);
      assert.equal(r.status, 400, JSON.stringify(settings));
      assert.equal(r.json.error.code, "invalid_scenario");
    }
    assert.deepEqual((await svc.get("/__dev/scenario")).json, before);
  });
});

describe("ready-made users", () => {
  test("create, update and read back through the control API", async () => {
    const made = await svc.post("/__dev/users", { email: "Dev@Example.test", password: "first-pass", accounts: 3 });
    assert.equal(made.status, 200, made.text);
    assert.equal(made.json.user.email, "dev@example.test");
    assert.equal(made.json.user.accounts.length, 3);
    assert.equal("session" in made.json, false);
    assert.equal("password" in made.json.user, false);

    const updated = await svc.post("/__dev/users", { email: "dev@example.test", password: "second-pass", accounts: 1, session: true });
    assert.equal(updated.json.user.id, made.json.user.id, "same user");
    assert.deepEqual(updated.json.user.accounts, made.json.user.accounts.slice(0, 1));
    assert.equal((await svc.get("/client/pool", updated.json.session.access_token)).json.count, 1);
    assert.equal((await svc.post("/client/login", { email: "dev@example.test", password: "first-pass" })).status, 401);
    assert.equal((await svc.post("/client/login", { email: "dev@example.test", password: "second-pass" })).status, 200);

    const read = await svc.get("/__dev/users?email=DEV@example.test");
    assert.equal(read.json.user.id, made.json.user.id);
    assert.equal((await svc.get("/__dev/users?email=missing@example.test")).status, 404);
    assert.equal((await svc.post("/__dev/users", { email: "not-an-email" })).status, 400);
  });

  test("service_mode is made true by the state behind it", async () => {
    const cases = [
      ["private", "private", 1, null],
      ["guarantee", "guarantee", 1, "guarantee_expires_at"],
      ["trial", "trial", 0, "trial_expires_at"],
      ["none", "none", 0, null],
    ];
    for (const [mode, shown, accounts, dated] of cases) {
      const u = await svc.user({ email: `${mode}@example.test`, service_mode: mode });
      const me = (await svc.get("/client/me", u.token)).json;
      assert.equal(me.service_mode, shown, mode);
      assert.equal(me.current_route, shown, mode);
      assert.equal((await svc.get("/client/pool", u.token)).json.count, accounts, mode);
      if (dated) assert.ok(Date.parse(me[dated]) > Date.now(), `${mode} ${dated}`);
      const referral = (await svc.get("/client/referral", u.token)).json;
      assert.equal(referral.eligible, accounts > 0, mode);
      assert.equal(referral.service_mode, shown, mode);
    }
    assert.equal((await svc.post("/__dev/users", { email: "odd@example.test", service_mode: "vip" })).status, 400);
  });
});

describe("injected failures", () => {
  test("any endpoint can be made to refuse with any error record, for a while or until cleared", async () => {
    const u = await svc.user({ email: "f@example.test", accounts: 1 });
    await svc.scenario({
      failures: {
        "POST /client/register": { status: 410, code: "invite_expired", message: "invite expired" },
        "GET /client/orders/{id}": { status: 502, code: "upstream_error", message: "bad gateway", times: 2 },
        "GET /client/referral": { code: "referral_unavailable" },
      },
    });
    const reg = await svc.post("/client/register", { email: "x@example.test", password: "secret-1", email_code: "123456" });
    assert.deepEqual(errorOf(reg), { status: 410, code: "invite_expired", message: "invite expired" });

    // Bearer endpoints check the session first.
    assert.equal(errorOf(await svc.get("/client/orders/ord_1")).code, "missing_client_session");
    assert.equal(errorOf(await svc.get("/client/orders/ord_1", u.token)).status, 502);
    assert.equal(errorOf(await svc.get("/client/orders/ord_2", u.token)).status, 502);
    assert.equal(errorOf(await svc.get("/client/orders/ord_1", u.token)).code, "order_not_found", "worn off after two");
    assert.deepEqual(errorOf(await svc.get("/client/referral", u.token)), { status: 400, code: "referral_unavailable", message: "referral_unavailable" });

    // A concrete path narrows the failure to one order; null clears one key, failures: null all.
    await svc.scenario({ failures: { "GET /client/referral": null, "GET /client/orders/ord_9": { status: 500, code: "boom" } } });
    assert.equal((await svc.get("/client/referral", u.token)).status, 200);
    assert.equal(errorOf(await svc.get("/client/orders/ord_9", u.token)).code, "boom");
    assert.equal(errorOf(await svc.get("/client/orders/ord_8", u.token)).code, "order_not_found");
    assert.equal(errorOf(await svc.post("/client/register", {})).code, "invite_expired");
    await svc.scenario({ failures: null });
    assert.equal(errorOf(await svc.post("/client/register", {})).code, "invalid_email");

    for (const failures of [{ "DELETE /client/me": { code: "x" } }, { "GET /__dev/users": { code: "x" } }, { "GET /client/me": { status: 200, code: "x" } }, { "GET /client/me": { message: "no code" } }, { "GET /client/me": { code: "x", times: 0 } }]) {
      assert.equal((await svc.post("/__dev/scenario", { failures })).status, 400, JSON.stringify(failures));
    }
  });
});

describe("usage, announcements and Codex", () => {
  test("quota scenarios shape both windows of every account", async () => {
    const u = await svc.user({ email: "q@example.test", accounts: 2 });
    const usage = async () => (await svc.get("/client/accounts/usage?force=1", u.token)).json;
    const expectations = [
      ["normal", "normal", { status: "normal", remaining_percent: 76, limit_reached: false }, { status: "normal", remaining_percent: 59 }],
      ["near_limit", "normal", { status: "normal", remaining_percent: 8, used_percent: 92 }, { status: "normal", remaining_percent: 12 }],
      ["limited", "limited", { status: "limited", remaining_percent: 0, used_percent: 100, limit_reached: true }, { status: "normal", remaining_percent: 27 }],
      ["unknown", "unknown", { status: "unknown", remaining_percent: null, used_percent: null, reset_at: null }, { status: "unknown" }],
    ];
    for (const [preset, health, five, weekly] of expectations) {
      await svc.scenario({ quotas: preset });
      const { items } = await usage();
      assert.equal(items.length, 2);
      for (const item of items) {
        assert.equal(item.health, health, preset);
        for (const key of ["status", "used_percent", "remaining_percent", "limit_reached", "reset_at", "error"]) {
          assert.ok(key in item.quotas.five_hour && key in item.quotas.weekly, `${preset} ${key}`);
        }
        assert.deepEqual({ ...item.quotas.five_hour, ...five }, item.quotas.five_hour, `${preset} five_hour`);
        assert.deepEqual({ ...item.quotas.weekly, ...weekly }, item.quotas.weekly, `${preset} weekly`);
      }
      if (preset === "unknown") assert.match(items[0].quotas.five_hour.error, /\S/);
      else assert.ok(Date.parse(items[0].quotas.five_hour.reset_at) > Date.now());
    }
    await svc.scenario({ quotas: ["limited", "normal"], limitAlert: { active: true, status: "near_limit", window: "weekly", remaining_percent: 9 } });
    const mixed = await usage();
    assert.deepEqual(mixed.items.map((i) => i.health), ["limited", "normal"]);
    assert.equal(mixed.limit_alert.window, "weekly");
    await svc.scenario({ limitAlert: null });
    assert.equal("limit_alert" in (await usage()), false);
  });

  test("announcements: defaults filled in and split by placement", async () => {
    await svc.scenario({
      announcements: [
        { title: "只在横幅" },
        { id: "pop", placement: "popup", level: "danger", dismissible: false, updated_at: "2026-12-10T00:00:00Z" },
        { id: "both", placement: "both", link_url: "https://example.test/x" },
      ],
    });
    const u = await svc.user({ email: "ann@example.test" });
    const r = (await svc.get("/client/announcements", u.token)).json;
    assert.deepEqual(r.items[0], {
      id: "ann-1",
      updated_at: "2026-12-01T08:00:00.000Z",
      placement: "banner",
      level: "info",
      title: "只在横幅",
      body: "",
      link_url: null,
      link_label: null,
      dismissible: true,
    });
    assert.deepEqual(r.banners.map((a) => a.id), ["ann-1", "both"]);
    assert.deepEqual(r.popups.map((a) => a.id), ["pop", "both"]);
    assert.equal(r.items[1].dismissible, false);
    assert.equal(r.audience, "all");
  });

  test("codex-config: relay base, a stable per-user key, optional members, refusals", async () => {
    const a = await svc.user({ email: "a@example.test", accounts: 1 });
    const b = await svc.user({ email: "b@example.test", accounts: 1 });
    const none = await svc.user({ email: "none@example.test", accounts: 0 });
    const ca = await svc.get("/client/codex-config", a.token);
    assert.deepEqual(Object.keys(ca.json).sort(), ["api_key", "base_url"]);
    assert.equal(ca.json.base_url, `${svc.base}/v1`);
    const again = await svc.get("/client/codex-config", a.token);
    const cb = await svc.get("/client/codex-config", b.token);
    assert.equal(again.json.api_key, ca.json.api_key);
    assert.notEqual(cb.json.api_key, ca.json.api_key);

    assert.deepEqual(errorOf(await svc.get("/client/codex-config", none.token)), {
      status: 409,
      code: "no_assigned_auth",
      message: "no assigned auth for this customer",
    });
    assert.equal(errorOf(await svc.get("/client/codex-config")).message, "missing client session");

    await svc.scenario({ codexConfig: { env_key: null, model: "gpt-5", model_provider: "" } });
    const extra = (await svc.get("/client/codex-config", a.token)).json;
    assert.deepEqual(extra, { base_url: `${svc.base}/v1`, api_key: ca.json.api_key, env_key: null, model: "gpt-5", model_provider: "" });

    await svc.scenario({ codexConfigError: { status: 500, raw: "<html><body>boom</body></html>" } });
    const raw = await svc.get("/client/codex-config", a.token);
    assert.equal(raw.status, 500);
    assert.equal(raw.text, "<html><body>boom</body></html>");
    assert.match(raw.headers.get("content-type"), /text\/html/);
    for (const body of ['{"base_url":"http://x/v1"}', ""]) {
      await svc.scenario({ codexConfigError: { status: 200, raw: body } });
      const r = await svc.get("/client/codex-config", a.token);
      assert.deepEqual([r.status, r.text], [200, body]);
    }
    await svc.scenario({ codexConfigError: { status: 502, code: "codex_token_missing", message: "customer default token not found" } });
    assert.deepEqual(errorOf(await svc.get("/client/codex-config", a.token)), {
      status: 502,
      code: "codex_token_missing",
      message: "customer default token not found",
    });

    await svc.scenario({ codexConfigError: null, codexConfigDelayMs: 400 });
    const started = Date.now();
    const slow = await svc.get("/client/codex-config", a.token);
    assert.equal(slow.status, 200);
    assert.ok(Date.now() - started >= 380, "delayed");
  });

  test("codex-check: egress IP and mode, scenario failures, no account, ended trial", async () => {
    await svc.scenario({ tokenTtlSeconds: 86400, egressIp: "198.51.100.7" });
    const u = await svc.user({ email: "c@example.test", accounts: 1 });
    const ok = await svc.post("/client/codex-check", {}, u.token);
    assert.equal(ok.json.egress_ip, "198.51.100.7");
    assert.equal(ok.json.service_mode, "private");
    assert.equal(ok.json.trial_expires_at, null);

    await svc.scenario({ codexCheck: "fail" });
    assert.deepEqual(errorOf(await svc.post("/client/codex-check", {}, u.token)), {
      status: 502,
      code: "codex_check_failed",
      message: "codex connection check failed",
    });
    await svc.scenario({ codexCheck: { status: 403, code: "codex_upstream_region_blocked", message: "unsupported_country" } });
    assert.deepEqual(errorOf(await svc.post("/client/codex-check", {}, u.token)), {
      status: 403,
      code: "codex_upstream_region_blocked",
      message: "unsupported_country",
    });
    await svc.scenario({ codexCheck: "ok" });

    const none = await svc.user({ email: "n@example.test", accounts: 0 });
    assert.equal(errorOf(await svc.post("/client/codex-check", {}, none.token)).code, "no_assigned_auth");
    const trial = await svc.user({ email: "t@example.test", service_mode: "trial" });
    assert.equal((await svc.post("/client/codex-check", {}, trial.token)).json.service_mode, "trial");
    await svc.post("/__dev/advance-clock", { seconds: 3601 });
    assert.equal(errorOf(await svc.post("/client/codex-check", {}, trial.token)).code, "trial_expired");
    assert.equal((await svc.get("/client/me", trial.token)).json.service_mode, "none");
  });
});

describe("command line", () => {
  test("options and refused ports", () => {
    assert.deepEqual(parseArgs(["--port", "18787", "--token-ttl=5", "--seed", "empty"]), {
      port: 18787,
      host: "127.0.0.1",
      tokenTtlSeconds: 5,
      seed: "empty",
      publicBase: null,
    });
    assert.equal(parseArgs([]).port, 8787);
    for (const argv of [["--port", "3000"], ["--port", "4000"], ["--port", "x"], ["--token-ttl", "0"], ["--seed", "full"], ["--verbose"]]) {
      assert.throws(() => parseArgs(argv), Error, argv.join(" "));
    }
  });

  test("the server process serves the demo seed and prints e-mail codes", async () => {
    const script = fileURLToPath(new URL("../server.mjs", import.meta.url));
    const child = spawn(process.execPath, [script, "--port", "0", "--token-ttl", "7"], { stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    try {
      for (let i = 0; i < 100 && !/listening on (\S+)/.test(out); i += 1) await sleep(20);
      const base = /listening on (\S+)/.exec(out)?.[1];
      assert.ok(base, `no start line in ${out}`);
      const login = await fetch(`${base}/client/login`, {
        method: "POST",
        body: JSON.stringify({ email: "demo@corvane.test", password: "demo-pass-123" }),
      }).then((r) => r.json());
      assert.equal(login.expires_in, 7);
      assert.equal(login.customer.service_mode, "private");
      await fetch(`${base}/client/register/email-code`, { method: "POST", body: JSON.stringify({ email: "cli@example.test" }) });
      const { code } = await fetch(`${base}/__dev/email-code?email=cli@example.test`).then((r) => r.json());
      for (let i = 0; i < 50 && !out.includes(code); i += 1) await sleep(20);
      assert.ok(out.includes(`cli@example.test: ${code}`), out);
    } finally {
      child.kill("SIGTERM");
    }
  });
});
