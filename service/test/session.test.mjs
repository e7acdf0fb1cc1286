import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";
import { errorOf, startService } from "./harness.mjs";

let svc;
before(async () => {
  svc = await startService();
});
after(() => svc.close());
beforeEach(() => svc.post("/__dev/reset", {}));

async function codeFor(email) {
  const r = await svc.get(`/__dev/email-code?email=${encodeURIComponent(email)}`);
  assert.equal(r.status, 200, r.text);
  return r.json.code;
}

describe("registration with an e-mail code", () => {
  test("code → register → me → login with the same password", async () => {
    const sent = await svc.post("/client/register/email-code", { email: " Alice@Example.test " });
    assert.equal(sent.status, 200, sent.text);
    assert.equal(sent.json.resend_after_seconds, 60);
    const code = await codeFor("alice@example.test");
    assert.match(code, /^\d{6}$/);
    assert.ok(svc.lines.some((line) => line.includes("alice@example.test") && line.includes(code)), "code printed");

    const reg = await svc.post("/client/register", {
      email: "alice@example.test",
      password: "pa ss-123",
      email_code: code,
      invite_code: "",
      referral_code: "",
    });
    assert.equal(reg.status, 200, reg.text);
    for (const key of ["access_token", "refresh_token", "expires_at", "refresh_expires_at"]) {
      assert.equal(typeof reg.json[key], "string", key);
    }
    assert.equal(reg.json.customer.email, "alice@example.test");
    assert.equal(reg.json.customer.service_mode, "none");

    const me = await svc.get("/client/me", reg.json.access_token);
    assert.equal(me.status, 200);
    assert.deepEqual(me.json, reg.json.customer);

    // The code is spent: it can neither be read back nor used again.
    assert.equal((await svc.get("/__dev/email-code?email=alice@example.test")).status, 404);
    const again = await svc.post("/client/register/email-code", { email: "alice@example.test" });
    assert.equal(errorOf(again).code, "email_already_registered");

    const wrong = await svc.post("/client/login", { email: "alice@example.test", password: "pass-123" });
    assert.deepEqual(errorOf(wrong), { status: 401, code: "invalid_credentials", message: "invalid email or password" });
    const ok = await svc.post("/client/login", { email: "ALICE@example.test", password: "pa ss-123" });
    assert.equal(ok.status, 200, ok.text);
    assert.notEqual(ok.json.access_token, reg.json.access_token);
  });

  test("code refusals: resend lock, required, invalid, expiry and attempt limit", async () => {
    await svc.scenario({ emailCodeMaxAttempts: 3 });
    const email = "bob@example.test";
    assert.equal((await svc.post("/client/register/email-code", { email })).status, 200);
    const early = await svc.post("/client/register/email-code", { email });
    assert.deepEqual(errorOf(early), { status: 429, code: "email_code_recently_sent", message: "email code was sent recently" });
    assert.match(early.json.error.detail, /retry after \d+ seconds/);

    const form = (email_code) => ({ email, password: "secret-1", email_code, invite_code: "", referral_code: "" });
    assert.equal(errorOf(await svc.post("/client/register", form("  "))).code, "email_code_required");
    const code = await codeFor(email);
    const wrongCode = code === "000000" ? "111111" : "000000";
    const first = await svc.post("/client/register", form(wrongCode));
    assert.equal(errorOf(first).code, "email_code_invalid");
    assert.equal(first.json.error.detail, "2 attempts left");
    assert.equal(errorOf(await svc.post("/client/register", form(wrongCode))).code, "email_code_invalid");
    assert.equal(errorOf(await svc.post("/client/register", form(wrongCode))).code, "email_code_attempts_exhausted");
    // Once exhausted even the right code is refused, until a new one is sent.
    assert.equal(errorOf(await svc.post("/client/register", form(code))).code, "email_code_attempts_exhausted");

    await svc.post("/__dev/advance-clock", { seconds: 61 });
    assert.equal((await svc.post("/client/register/email-code", { email })).status, 200);
    const fresh = await codeFor(email);
    await svc.post("/__dev/advance-clock", { seconds: 601 });
    assert.equal(errorOf(await svc.post("/client/register", form(fresh))).code, "email_code_expired");

    const noCode = await svc.post("/client/register", { ...form("123456"), email: "nobody@example.test" });
    assert.equal(errorOf(noCode).code, "email_code_invalid");
  });

  test("mail sender failures are reported with their own codes", async () => {
    for (const [emailSend, status, code] of [
      ["fail", 502, "email_send_failed"],
      ["not_configured", 503, "email_sender_not_configured"],
    ]) {
      await svc.scenario({ emailSend });
      const r = await svc.post("/client/register/email-code", { email: `${emailSend}@example.test` });
      assert.equal(r.status, status);
      assert.equal(r.json.error.code, code);
    }
  });

  test("a referral code gives the newcomer a trial and the inviter guarantee time", async () => {
    const inviter = await svc.user({ email: "inviter@example.test", accounts: 1, referral_code: "INVITE42" });
    await svc.user({ email: "unpaid@example.test", accounts: 0, referral_code: "UNPAID01" });
    const email = "carol@example.test";
    await svc.post("/client/register/email-code", { email });
    const code = await codeFor(email);
    const form = (ref) => ({ email, password: "secret-1", email_code: code, invite_code: ref, referral_code: ref });

    assert.deepEqual(errorOf(await svc.post("/client/register", form("NOPE0000"))), {
      status: 404,
      code: "referral_not_found",
      message: "referral code not found",
    });
    assert.equal(errorOf(await svc.post("/client/register", form("UNPAID01"))).code, "referral_inviter_not_paid");

    // The refused attempts did not spend the e-mail code.
    const reg = await svc.post("/client/register", form("invite42"));
    assert.equal(reg.status, 200, reg.text);
    assert.equal(reg.json.customer.service_mode, "trial");
    const trialLeft = Date.parse(reg.json.customer.trial_expires_at) - Date.now();
    assert.ok(trialLeft > 3500_000 && trialLeft <= 3600_000, `trial of about one hour, got ${trialLeft} ms`);

    const referral = await svc.get("/client/referral", inviter.token);
    assert.equal(referral.json.successful_referrals, 1);
    assert.equal(referral.json.available_guarantee_seconds, 3600);
    assert.equal(referral.json.eligible, true);

    const check = await svc.post("/client/codex-check", {}, reg.json.access_token);
    assert.equal(check.status, 200, check.text);
    assert.equal(check.json.service_mode, "trial");
    assert.equal(check.json.trial_expires_at, reg.json.customer.trial_expires_at);
  });
});

describe("tokens", () => {
  test("bearer refusals carry the texts the client recognises", async () => {
    const u = await svc.user({ email: "tok@example.test" });
    const cases = [
      [undefined, "missing_client_session", "missing client session"],
      ["not-a-token", "invalid_client_session", "invalid client session"],
    ];
    for (const [token, code, message] of cases) {
      const r = await svc.get("/client/me", token);
      assert.deepEqual(errorOf(r), { status: 401, code, message });
    }
    assert.equal((await svc.get("/client/me", u.token)).status, 200);
    const expired = await svc.post("/__dev/expire-tokens", {});
    assert.equal(expired.json.access_tokens, 1);
    const r = await svc.get("/client/me", u.token);
    assert.deepEqual(errorOf(r), { status: 401, code: "token_expired", message: "token is expired" });
  });

  test("access tokens expire after their lifetime and a refresh brings a working pair", async () => {
    await svc.scenario({ tokenTtlSeconds: 2 });
    const u = await svc.user({ email: "ttl@example.test", accounts: 1 });
    assert.equal(u.session.expires_in, 2);
    assert.equal((await svc.get("/client/pool", u.token)).status, 200);
    await svc.post("/__dev/advance-clock", { seconds: 3 });
    assert.equal(errorOf(await svc.get("/client/pool", u.token)).message, "token is expired");

    const refreshed = await svc.post("/client/refresh", { refresh_token: u.session.refresh_token });
    assert.equal(refreshed.status, 200, refreshed.text);
    assert.notEqual(refreshed.json.refresh_token, u.session.refresh_token);
    assert.equal(refreshed.json.customer.email, "ttl@example.test");
    const pool = await svc.get("/client/pool", refreshed.json.access_token);
    assert.equal(pool.json.count, 1);

    // Rotation: a spent refresh token is refused at once (no grace unless the scenario grants one).
    const replay = await svc.post("/client/refresh", { refresh_token: u.session.refresh_token });
    assert.deepEqual(errorOf(replay), { status: 401, code: "invalid_refresh_token", message: "invalid refresh token" });
    assert.equal(replay.json.error.detail, "refresh token was already used");

    await svc.scenario({ refreshGraceSeconds: 30 });
    const late = await svc.post("/client/refresh", { refresh_token: refreshed.json.refresh_token });
    assert.equal(late.status, 200, late.text);
    assert.equal((await svc.post("/client/refresh", { refresh_token: refreshed.json.refresh_token })).status, 200, "within the grace period");
    await svc.post("/__dev/advance-clock", { seconds: 31 });
    assert.equal(errorOf(await svc.post("/client/refresh", { refresh_token: refreshed.json.refresh_token })).code, "invalid_refresh_token");
    const pair = late.json;
    await svc.scenario({ rotateRefreshTokens: false });
    for (let i = 0; i < 2; i += 1) {
      assert.equal((await svc.post("/client/refresh", { refresh_token: pair.refresh_token })).status, 200, "reusable without rotation");
    }
  });

  test("refresh refusals are all 401", async () => {
    const u = await svc.user({ email: "ref@example.test" });
    const other = await svc.user({ email: "other@example.test" });
    assert.equal(errorOf(await svc.post("/client/refresh", { refresh_token: "" })).code, "missing_refresh_token");
    assert.equal(errorOf(await svc.post("/client/refresh", {})).status, 401);
    assert.equal(errorOf(await svc.post("/client/refresh", { refresh_token: "cvn_rt_forged" })).code, "invalid_refresh_token");

    // Expiring one user's tokens leaves the other's alone.
    const counts = await svc.post("/__dev/expire-tokens", { email: "ref@example.test", refresh: true });
    assert.deepEqual(counts.json, { access_tokens: 1, refresh_tokens: 1 });
    assert.deepEqual(errorOf(await svc.post("/client/refresh", { refresh_token: u.session.refresh_token })), {
      status: 401,
      code: "refresh_token_expired",
      message: "refresh token is expired",
    });
    assert.equal((await svc.get("/client/me", other.token)).status, 200);
    assert.equal((await svc.post("/client/refresh", { refresh_token: other.session.refresh_token })).status, 200);

    await svc.post("/__dev/expire-tokens", { revoke: true, refresh: true });
    assert.equal(errorOf(await svc.get("/client/me", other.token)).code, "invalid_client_session");
  });

  test("a reset forgets every token", async () => {
    const u = await svc.user({ email: "gone@example.test" });
    await svc.post("/__dev/reset", {});
    assert.equal(errorOf(await svc.get("/client/me", u.token)).code, "invalid_client_session");
  });
});
