// The service's whole state and its rules: users, e-mail codes, tokens, stock,
// orders, referrals and guarantee time. No HTTP here; every method either returns
// a plain record or throws a Refusal.

import { randomBytes, randomInt, scryptSync, timingSafeEqual } from "node:crypto";
import { refuse } from "./refusal.mjs";
import {
  DAY,
  DEMO_ANNOUNCEMENTS,
  DEMO_USERS,
  PLAN_ID,
  QUOTA_PRESETS,
  iso,
  normaliseAnnouncement,
  plan,
  quotaPreset,
} from "./presets.mjs";

const GUARANTEE_GRANT_SECONDS = 3600;
const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const MIN_PASSWORD_LENGTH = 6;

export function defaultScenario({ tokenTtlSeconds = 3600 } = {}) {
  return {
    tokenTtlSeconds,
    refreshTtlSeconds: 30 * 24 * 3600,
    rotateRefreshTokens: true,
    refreshGraceSeconds: 0,
    stock: 20,
    unitPriceUsd: 29.9,
    quotas: "normal",
    limitAlert: null,
    codexCheck: "ok",
    egressIp: "203.0.113.24",
    codexConfig: {},
    codexConfigError: null,
    codexConfigDelayMs: 0,
    announcements: [],
    audience: "all",
    orderPayment: "link",
    orderOutcome: "complete",
    orderErrorMessage: "no_available_ip: no free egress IP for the new accounts",
    orderCompleteDelayMs: 1500,
    paidPendingMs: 0,
    resendAfterSeconds: 60,
    emailCodeTtlSeconds: 600,
    emailCodeMaxAttempts: 5,
    emailSend: "ok",
    guaranteeChannel: "enabled",
    referralRewardSeconds: GUARANTEE_GRANT_SECONDS,
    trialSeconds: 3600,
    failures: {},
  };
}

// Allowed words for the scenario settings that are not free numbers or records.
const SCENARIO_WORDS = {
  codexCheck: ["ok", "fail"],
  orderPayment: ["link", "none", "fail"],
  orderOutcome: ["complete", "fail"],
  emailSend: ["ok", "fail", "not_configured"],
  guaranteeChannel: ["enabled", "disabled"],
};
const SCENARIO_NUMBERS = [
  "tokenTtlSeconds",
  "refreshTtlSeconds",
  "refreshGraceSeconds",
  "stock",
  "unitPriceUsd",
  "codexConfigDelayMs",
  "orderCompleteDelayMs",
  "paidPendingMs",
  "resendAfterSeconds",
  "emailCodeTtlSeconds",
  "emailCodeMaxAttempts",
  "referralRewardSeconds",
  "trialSeconds",
];

const token = (prefix) => `${prefix}_${randomBytes(24).toString("base64url")}`;

export class Store {
  constructor({ tokenTtlSeconds = 3600, seed = "demo", publicBase = () => "http://127.0.0.1", log = () => {} } = {}) {
    this.startOptions = { tokenTtlSeconds, seed };
    this.publicBase = publicBase;
    this.log = log;
    this.reset(seed);
  }

  // ---- time -----------------------------------------------------------------

  // The service clock can be moved forward by tests (codes, tokens and trials expire).
  now() {
    return Date.now() + this.clockOffsetMs;
  }

  advanceClock(seconds) {
    if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0) {
      throw refuse(400, "invalid_request", "seconds must be a non-negative number");
    }
    this.clockOffsetMs += seconds * 1000;
    return { now: iso(this.now()), offset_seconds: this.clockOffsetMs / 1000 };
  }

  // ---- state ----------------------------------------------------------------

  reset(seed = this.startOptions.seed) {
    if (seed !== "demo" && seed !== "empty") throw refuse(400, "invalid_request", `unknown seed ${seed}`);
    this.seed = seed;
    this.clockOffsetMs = 0;
    this.scenario = defaultScenario(this.startOptions);
    this.users = new Map(); // id -> user
    this.emailCodes = new Map(); // email -> { code, sentAt, expiresAt, attempts }
    this.accessTokens = new Map(); // token -> { userId, expiresAt }
    this.refreshTokens = new Map(); // token -> { userId, expiresAt }
    this.orders = new Map(); // id -> order (insertion order = creation order)
    this.counters = { user: 1000, account: 0, order: 0 };
    if (seed === "demo") {
      this.scenario.announcements = DEMO_ANNOUNCEMENTS.map(normaliseAnnouncement);
      for (const fixture of DEMO_USERS) this.upsertUser(fixture);
    }
  }

  setScenario(patch) {
    if (!patch || typeof patch !== "object" || Array.isArray(patch)) {
      throw refuse(400, "invalid_request", "scenario must be a JSON object");
    }
    const next = { ...this.scenario };
    let guaranteeSeconds = null;
    for (const [key, value] of Object.entries(patch)) {
      if (key === "guaranteeSeconds") {
        guaranteeSeconds = wholeNumber(key, value);
      } else if (key === "quotas") {
        const names = Array.isArray(value) ? value : [value];
        if (!names.length || names.some((n) => !QUOTA_PRESETS.includes(n))) {
          throw refuse(400, "invalid_scenario", `quotas must be one of ${QUOTA_PRESETS.join(", ")} or a list of them`);
        }
        next.quotas = value;
      } else if (key in SCENARIO_WORDS) {
        if (!SCENARIO_WORDS[key].includes(value)) {
          // The self-check also takes a custom failure record.
          if (!(key === "codexCheck" && isFailureRecord(value))) {
            throw refuse(400, "invalid_scenario", `${key} must be one of ${SCENARIO_WORDS[key].join(", ")}`);
          }
        }
        next[key] = value;
      } else if (SCENARIO_NUMBERS.includes(key)) {
        next[key] = key === "unitPriceUsd" ? positiveNumber(key, value) : wholeNumber(key, value);
      } else if (key === "announcements") {
        if (!Array.isArray(value)) throw refuse(400, "invalid_scenario", "announcements must be a list");
        next.announcements = value.map(normaliseAnnouncement);
      } else if (key === "limitAlert" || key === "codexConfigError") {
        if (value !== null && (typeof value !== "object" || Array.isArray(value))) {
          throw refuse(400, "invalid_scenario", `${key} must be a record or null`);
        }
        next[key] = value;
      } else if (key === "codexConfig") {
        if (!value || typeof value !== "object" || Array.isArray(value)) {
          throw refuse(400, "invalid_scenario", "codexConfig must be a record");
        }
        next.codexConfig = value;
      } else if (key === "egressIp" || key === "orderErrorMessage" || key === "audience") {
        if (typeof value !== "string") throw refuse(400, "invalid_scenario", `${key} must be text`);
        next[key] = value;
      } else if (key === "failures") {
        next.failures = mergeFailures(this.scenario.failures, value);
      } else if (key === "rotateRefreshTokens") {
        if (typeof value !== "boolean") throw refuse(400, "invalid_scenario", `${key} must be true or false`);
        next[key] = value;
      } else {
        throw refuse(400, "invalid_scenario", `unknown scenario setting ${key}`);
      }
    }
    // "fail" is shorthand for "pay through the link, then the delivery fails"; naming
    // "link" or "none" alone means orders succeed again.
    if ("orderPayment" in patch && !("orderOutcome" in patch)) {
      next.orderOutcome = next.orderPayment === "fail" ? "fail" : "complete";
    }
    if (next.orderPayment === "fail") next.orderPayment = "link";
    this.scenario = next;
    if (guaranteeSeconds !== null) {
      for (const user of this.users.values()) user.availableGuaranteeSeconds = guaranteeSeconds;
    }
    return this.scenario;
  }

  // A failure set through the scenario for this endpoint ("POST /client/orders", or with a
  // concrete path such as "GET /client/orders/ord_1"); one with `times` wears off.
  throwInjectedFailure(routeKey, method, path) {
    const key = [routeKey, `${method} ${path}`].find((k) => this.scenario.failures[k]);
    if (!key) return;
    const failure = this.scenario.failures[key];
    if (failure.times !== undefined) {
      const left = failure.times - 1;
      const failures = { ...this.scenario.failures };
      if (left <= 0) delete failures[key];
      else failures[key] = { ...failure, times: left };
      this.scenario = { ...this.scenario, failures };
    }
    throw refuse(failure.status ?? 400, failure.code, failure.message ?? failure.code, failure.detail ?? null);
  }

  // ---- users ----------------------------------------------------------------

  findUserByEmail(email) {
    const wanted = normaliseEmail(email);
    for (const user of this.users.values()) if (user.email === wanted) return user;
    return null;
  }

  findUserByReferralCode(code) {
    const wanted = String(code).trim().toUpperCase();
    for (const user of this.users.values()) if (user.referralCode === wanted) return user;
    return null;
  }

  newReferralCode() {
    const letters = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    for (;;) {
      let code = "CVN";
      for (let i = 0; i < 5; i += 1) code += letters[randomInt(letters.length)];
      if (!this.findUserByReferralCode(code)) return code;
    }
  }

  createUser(email, password) {
    const now = this.now();
    this.counters.user += 1;
    const user = {
      id: `cus_${this.counters.user}`,
      email: normaliseEmail(email),
      passwordHash: hashPassword(password),
      createdAt: now,
      accounts: [],
      referralCode: this.newReferralCode(),
      successfulReferrals: 0,
      availableGuaranteeSeconds: 0,
      activeGuaranteeExpiresAt: null,
      trialExpiresAt: null,
      apiKey: `sk-cvn-${randomBytes(20).toString("hex")}`,
    };
    this.users.set(user.id, user);
    return user;
  }

  newAccount() {
    this.counters.account += 1;
    const n = this.counters.account;
    return {
      id: `acct_${n}`,
      alias: `plus-${String(n).padStart(3, "0")}`,
      plan: "Plus",
      status: "assigned",
      createdAt: this.now(),
      expiresAt: this.now() + 30 * DAY,
      success: 120 + ((n * 37) % 400),
      failed: (n * 3) % 7,
    };
  }

  // Creates a ready user, or updates the one with that e-mail (development control).
  upsertUser(input) {
    if (!input || typeof input !== "object") throw refuse(400, "invalid_request", "user must be a JSON object");
    const email = normaliseEmail(input.email);
    if (!EMAIL_PATTERN.test(email)) throw refuse(400, "invalid_email", "a valid email is required");
    let user = this.findUserByEmail(email);
    if (!user) {
      const password = input.password ?? "password123";
      if (typeof password !== "string" || !password) throw refuse(400, "invalid_request", "password must be text");
      user = this.createUser(email, password);
    } else if (typeof input.password === "string" && input.password) {
      user.passwordHash = hashPassword(input.password);
    }
    if (input.referral_code !== undefined) {
      const code = String(input.referral_code).trim().toUpperCase();
      const owner = this.findUserByReferralCode(code);
      if (owner && owner !== user) throw refuse(409, "invalid_request", `referral code ${code} is taken`);
      user.referralCode = code;
    }
    if (input.accounts !== undefined) {
      const count = wholeNumber("accounts", input.accounts);
      user.accounts = user.accounts.slice(0, count);
      while (user.accounts.length < count) user.accounts.push(this.newAccount());
    }
    if (input.successful_referrals !== undefined) {
      user.successfulReferrals = wholeNumber("successful_referrals", input.successful_referrals);
    }
    if (input.available_guarantee_seconds !== undefined) {
      user.availableGuaranteeSeconds = wholeNumber("available_guarantee_seconds", input.available_guarantee_seconds);
    }
    if (input.trial_expires_at !== undefined) user.trialExpiresAt = timestampOrNull(input.trial_expires_at);
    if (input.active_guarantee_expires_at !== undefined) {
      user.activeGuaranteeExpiresAt = timestampOrNull(input.active_guarantee_expires_at);
    }
    // service_mode is made true by setting the state behind it, so every endpoint agrees.
    const mode = input.service_mode;
    if (mode !== undefined) {
      const now = this.now();
      if (mode === "trial") {
        user.accounts = [];
        user.activeGuaranteeExpiresAt = null;
        if (!(user.trialExpiresAt > now)) user.trialExpiresAt = now + this.scenario.trialSeconds * 1000;
      } else if (mode === "guarantee") {
        if (!user.accounts.length) user.accounts.push(this.newAccount());
        if (!(user.activeGuaranteeExpiresAt > now)) user.activeGuaranteeExpiresAt = now + GUARANTEE_GRANT_SECONDS * 1000;
      } else if (mode === "private") {
        if (!user.accounts.length) user.accounts.push(this.newAccount());
        user.activeGuaranteeExpiresAt = null;
      } else if (mode === "none") {
        user.accounts = [];
        user.activeGuaranteeExpiresAt = null;
        user.trialExpiresAt = null;
      } else {
        throw refuse(400, "invalid_request", "service_mode must be private, guarantee, trial or none");
      }
    }
    if (input.completed_order_quantity) {
      this.recordCompletedOrder(user, wholeNumber("completed_order_quantity", input.completed_order_quantity));
    }
    return user;
  }

  recordCompletedOrder(user, quantity) {
    const order = this.newOrder(user, quantity, { payment: "link" });
    order.status = "completed";
    order.payment_status = "paid";
    order.payment_url = null;
    order.completed_at = order.updated_at;
    return order;
  }

  serviceMode(user) {
    const now = this.now();
    if (user.activeGuaranteeExpiresAt && user.activeGuaranteeExpiresAt > now) return "guarantee";
    if (user.accounts.length) return "private";
    if (user.trialExpiresAt && user.trialExpiresAt > now) return "trial";
    return "none";
  }

  customer(user) {
    const mode = this.serviceMode(user);
    const guaranteeActive = mode === "guarantee";
    return {
      id: user.id,
      email: user.email,
      service_mode: mode,
      current_route: mode,
      guarantee_expires_at: guaranteeActive ? iso(user.activeGuaranteeExpiresAt) : null,
      trial_expires_at: user.trialExpiresAt ? iso(user.trialExpiresAt) : null,
      created_at: iso(user.createdAt),
    };
  }

  // What the development console shows about a user.
  userSummary(user) {
    return {
      ...this.customer(user),
      accounts: user.accounts.map((a) => a.alias),
      referral_code: user.referralCode,
      successful_referrals: user.successfulReferrals,
      available_guarantee_seconds: user.availableGuaranteeSeconds,
      active_guarantee_expires_at: user.activeGuaranteeExpiresAt ? iso(user.activeGuaranteeExpiresAt) : null,
      api_key: user.apiKey,
    };
  }

  // ---- sessions -------------------------------------------------------------

  issueSession(user) {
    const now = this.now();
    const access = token("cvn_at");
    const refresh = token("cvn_rt");
    const expiresAt = now + this.scenario.tokenTtlSeconds * 1000;
    const refreshExpiresAt = now + this.scenario.refreshTtlSeconds * 1000;
    this.accessTokens.set(access, { userId: user.id, expiresAt });
    this.refreshTokens.set(refresh, { userId: user.id, expiresAt: refreshExpiresAt });
    return {
      access_token: access,
      refresh_token: refresh,
      token_type: "Bearer",
      expires_in: this.scenario.tokenTtlSeconds,
      expires_at: iso(expiresAt),
      refresh_expires_at: iso(refreshExpiresAt),
      customer: this.customer(user),
    };
  }

  login({ email, password } = {}) {
    if (typeof email !== "string" || !email.trim() || typeof password !== "string" || !password) {
      throw refuse(400, "invalid_request", "email and password are required");
    }
    const user = this.findUserByEmail(email);
    if (!user || !passwordMatches(user.passwordHash, password)) {
      throw refuse(401, "invalid_credentials", "invalid email or password");
    }
    return this.issueSession(user);
  }

  refresh({ refresh_token: refreshToken } = {}) {
    if (typeof refreshToken !== "string" || !refreshToken.trim()) {
      throw refuse(401, "missing_refresh_token", "refresh token is required");
    }
    const record = this.refreshTokens.get(refreshToken.trim());
    const user = record && this.users.get(record.userId);
    if (!record || !user) throw refuse(401, "invalid_refresh_token", "invalid refresh token");
    if (record.expiresAt <= this.now()) {
      throw refuse(401, "refresh_token_expired", "refresh token is expired", `expired at ${iso(record.expiresAt)}`);
    }
    // Rotation: a used refresh token is spent, so a client that keeps using the old one is
    // caught at once. A scenario may grant a grace period, as some services do.
    if (this.scenario.rotateRefreshTokens) {
      const now = this.now();
      if (record.spentAt !== undefined && now >= record.spentAt + this.scenario.refreshGraceSeconds * 1000) {
        throw refuse(401, "invalid_refresh_token", "invalid refresh token", "refresh token was already used");
      }
      record.spentAt ??= now;
    }
    return this.issueSession(user);
  }

  authenticate(authorization) {
    const match = /^Bearer\s+(\S+)\s*$/i.exec(authorization ?? "");
    if (!match) throw refuse(401, "missing_client_session", "missing client session");
    const record = this.accessTokens.get(match[1]);
    const user = record && this.users.get(record.userId);
    if (!record || !user) throw refuse(401, "invalid_client_session", "invalid client session");
    if (record.expiresAt <= this.now()) {
      throw refuse(401, "token_expired", "token is expired", `access token expired at ${iso(record.expiresAt)}`);
    }
    return user;
  }

  // Development control: expire (or forget) tokens, of everyone or of one user.
  expireTokens({ email = null, refresh = false, revoke = false } = {}) {
    const user = email ? this.findUserByEmail(email) : null;
    if (email && !user) throw refuse(404, "user_not_found", `no user ${email}`);
    const past = this.now() - 1000;
    let access = 0;
    let refreshCount = 0;
    const apply = (map, counter) => {
      for (const [value, record] of map) {
        if (user && record.userId !== user.id) continue;
        if (revoke) map.delete(value);
        else record.expiresAt = Math.min(record.expiresAt, past);
        counter();
      }
    };
    apply(this.accessTokens, () => (access += 1));
    if (refresh) apply(this.refreshTokens, () => (refreshCount += 1));
    return { access_tokens: access, refresh_tokens: refreshCount };
  }

  // ---- registration ---------------------------------------------------------

  sendEmailCode({ email } = {}) {
    const address = normaliseEmail(email);
    if (!EMAIL_PATTERN.test(address)) throw refuse(400, "invalid_email", "a valid email is required");
    if (this.findUserByEmail(address)) {
      throw refuse(409, "email_already_registered", "email is already registered", address);
    }
    const now = this.now();
    const previous = this.emailCodes.get(address);
    const resendAt = previous ? previous.sentAt + this.scenario.resendAfterSeconds * 1000 : 0;
    if (previous && now < resendAt) {
      const wait = Math.ceil((resendAt - now) / 1000);
      throw refuse(429, "email_code_recently_sent", "email code was sent recently", `retry after ${wait} seconds`);
    }
    if (this.scenario.emailSend === "not_configured") {
      throw refuse(503, "email_sender_not_configured", "email sender is not configured");
    }
    if (this.scenario.emailSend === "fail") {
      throw refuse(502, "email_send_failed", "email send failed", "smtp: 421 service not available");
    }
    const code = String(randomInt(0, 1_000_000)).padStart(6, "0");
    this.emailCodes.set(address, {
      code,
      sentAt: now,
      expiresAt: now + this.scenario.emailCodeTtlSeconds * 1000,
      attempts: 0,
    });
    this.log(`[email-code] ${address}: ${code} (valid ${this.scenario.emailCodeTtlSeconds}s)`);
    return { sent: true, resend_after_seconds: this.scenario.resendAfterSeconds, expires_in_seconds: this.scenario.emailCodeTtlSeconds };
  }

  lastEmailCode(email) {
    const address = normaliseEmail(email);
    const entry = this.emailCodes.get(address);
    if (!entry) throw refuse(404, "email_code_not_found", `no code was sent to ${address}`);
    return {
      email: address,
      code: entry.code,
      sent_at: iso(entry.sentAt),
      expires_at: iso(entry.expiresAt),
      attempts: entry.attempts,
    };
  }

  register({ email, password, email_code: emailCode, invite_code: inviteCode, referral_code: referralCode } = {}) {
    const address = normaliseEmail(email);
    if (!EMAIL_PATTERN.test(address)) throw refuse(400, "invalid_email", "a valid email is required");
    if (typeof password !== "string" || password.length < MIN_PASSWORD_LENGTH) {
      throw refuse(400, "invalid_password", `password must be at least ${MIN_PASSWORD_LENGTH} characters`);
    }
    if (this.findUserByEmail(address)) throw refuse(409, "email_already_registered", "email is already registered", address);
    const typed = typeof emailCode === "string" ? emailCode.trim() : "";
    if (!typed) throw refuse(400, "email_code_required", "email code is required");

    const entry = this.emailCodes.get(address);
    if (!entry) throw refuse(400, "email_code_invalid", "email code is invalid", "no code was sent to this address");
    if (entry.expiresAt <= this.now()) throw refuse(400, "email_code_expired", "email code has expired");
    if (entry.attempts >= this.scenario.emailCodeMaxAttempts) {
      throw refuse(429, "email_code_attempts_exhausted", "too many wrong email codes", "request a new code");
    }
    if (typed !== entry.code) {
      entry.attempts += 1;
      const left = this.scenario.emailCodeMaxAttempts - entry.attempts;
      if (left <= 0) throw refuse(429, "email_code_attempts_exhausted", "too many wrong email codes", "request a new code");
      throw refuse(400, "email_code_invalid", "email code is invalid", `${left} attempts left`);
    }

    // The client sends the one code it has under both names; either may carry it.
    const code = [referralCode, inviteCode].find((c) => typeof c === "string" && c.trim())?.trim() ?? "";
    let inviter = null;
    if (code) {
      inviter = this.findUserByReferralCode(code);
      if (!inviter) throw refuse(404, "referral_not_found", "referral code not found", code);
      if (!inviter.accounts.length) {
        throw refuse(403, "referral_inviter_not_paid", "referral inviter has no paid account", code);
      }
    }

    // Everything checked: the code is spent only now, so a refused referral keeps it usable.
    this.emailCodes.delete(address);
    const user = this.createUser(address, password);
    if (inviter) {
      user.trialExpiresAt = this.now() + this.scenario.trialSeconds * 1000;
      user.invitedBy = inviter.id;
      inviter.successfulReferrals += 1;
      inviter.availableGuaranteeSeconds += this.scenario.referralRewardSeconds;
    }
    return this.issueSession(user);
  }

  // ---- accounts and usage ---------------------------------------------------

  pool(user) {
    return { count: user.accounts.length, total_accounts: user.accounts.length, available_stock: this.scenario.stock };
  }

  usage(user) {
    const now = this.now();
    const presets = Array.isArray(this.scenario.quotas) ? this.scenario.quotas : [this.scenario.quotas];
    const items = user.accounts.map((account, index) => {
      const { health, quotas } = quotaPreset(presets[index % presets.length], now);
      return {
        id: account.id,
        alias: account.alias,
        plan: account.plan,
        health,
        status: account.status,
        success: account.success,
        failed: account.failed,
        expires_at: iso(account.expiresAt),
        lease_expires_at: null,
        error: null,
        last_error: null,
        quotas,
      };
    });
    const body = { items, checked_at: iso(now) };
    if (this.scenario.limitAlert) body.limit_alert = this.scenario.limitAlert;
    return body;
  }

  // ---- shop -----------------------------------------------------------------

  plans() {
    return { items: [plan(this.scenario.unitPriceUsd, this.scenario.stock)] };
  }

  newOrder(user, quantity, { payment }) {
    const now = this.now();
    this.counters.order += 1;
    const id = `ord_${String(this.counters.order).padStart(5, "0")}${randomBytes(3).toString("hex")}`;
    const amount = Math.round(this.scenario.unitPriceUsd * quantity * 100) / 100;
    const order = {
      id,
      action: "buy",
      plan_id: PLAN_ID,
      quantity,
      status: payment === "link" ? "pending" : "processing",
      payment_status: payment === "link" ? "created" : "not_required",
      payment_url: payment === "link" ? `${this.publicBase()}/__dev/pay/${id}` : null,
      payment_amount_usd: payment === "link" ? amount : null,
      error_message: null,
      created_at: iso(now),
      updated_at: iso(now),
      paid_at: null,
      completed_at: null,
      // Not sent: who owns it and when it settles.
      userId: user.id,
      processAt: null,
      settleAt: payment === "link" ? null : now + this.scenario.orderCompleteDelayMs,
      outcome: this.scenario.orderOutcome,
      failMessage: this.scenario.orderErrorMessage,
      reserved: 0,
    };
    this.orders.set(id, order);
    return order;
  }

  buy(user, { action, plan_id: planId, quantity } = {}) {
    if (action !== "buy") throw refuse(400, "unsupported_action", `unsupported order action ${action}`);
    if (planId !== PLAN_ID) throw refuse(404, "plan_not_found", "plan not found", String(planId));
    if (!Number.isInteger(quantity) || quantity < 1 || quantity > 100) {
      throw refuse(400, "invalid_quantity", "quantity must be between 1 and 100", `got ${JSON.stringify(quantity)}`);
    }
    if (this.scenario.stock < quantity) {
      throw refuse(409, "insufficient_inventory", "insufficient inventory", `${this.scenario.stock} accounts in stock, ${quantity} requested`);
    }
    const order = this.newOrder(user, quantity, { payment: this.scenario.orderPayment });
    // Stock is held for the order from the start and given back if it fails.
    this.scenario.stock -= quantity;
    order.reserved = quantity;
    const body = { order_id: order.id, status: order.status, payment_status: order.payment_status, quantity };
    if (order.payment_url) {
      body.payment_url = order.payment_url;
      body.payment_amount_usd = order.payment_amount_usd;
    }
    return body;
  }

  pay(orderId) {
    this.settleOrders();
    const order = this.orders.get(orderId);
    if (!order) throw refuse(404, "order_not_found", "order not found", orderId);
    if (order.status !== "pending" || order.payment_status !== "created") {
      throw refuse(409, "order_not_payable", `order is ${order.status}, payment ${order.payment_status}`);
    }
    const now = this.now();
    order.payment_status = "paid";
    order.paid_at = iso(now);
    order.updated_at = iso(now);
    // Delivery may lag behind the payment: the order then reads pending but paid for a while.
    order.processAt = now + this.scenario.paidPendingMs;
    order.settleAt = order.processAt + this.scenario.orderCompleteDelayMs;
    this.settleOrders();
    return this.orderRecord(order);
  }

  // Orders settle when their time has come; called before every request is answered.
  settleOrders() {
    const now = this.now();
    for (const order of this.orders.values()) {
      if (order.processAt !== null && order.processAt <= now && order.status === "pending") {
        order.status = "processing";
        order.processAt = null;
        order.updated_at = iso(now);
      }
      if (order.settleAt === null || order.settleAt > now || order.status !== "processing") continue;
      const user = this.users.get(order.userId);
      order.settleAt = null;
      order.updated_at = iso(now);
      if (order.outcome === "fail" || !user) {
        order.status = "failed";
        order.error_message = order.failMessage;
        this.scenario.stock += order.reserved;
      } else {
        for (let i = 0; i < order.quantity; i += 1) user.accounts.push(this.newAccount());
        order.status = "completed";
        order.completed_at = iso(now);
      }
      order.reserved = 0;
    }
  }

  orderRecord(order) {
    const { userId, processAt, settleAt, outcome, failMessage, reserved, ...record } = order;
    return record;
  }

  ordersOf(user) {
    const mine = [...this.orders.values()].filter((o) => o.userId === user.id).reverse();
    return { items: mine.map((o) => this.orderRecord(o)) };
  }

  orderOf(user, id) {
    const order = this.orders.get(id);
    if (!order || order.userId !== user.id) throw refuse(404, "order_not_found", "order not found", id);
    return this.orderRecord(order);
  }

  // ---- referral and guarantee -----------------------------------------------

  referral(user) {
    const now = this.now();
    const active = user.activeGuaranteeExpiresAt && user.activeGuaranteeExpiresAt > now;
    return {
      eligible: user.accounts.length > 0,
      referral_code: user.referralCode,
      successful_referrals: user.successfulReferrals,
      available_guarantee_seconds: user.availableGuaranteeSeconds,
      active_guarantee_expires_at: active ? iso(user.activeGuaranteeExpiresAt) : null,
      guarantee_expires_at: active ? iso(user.activeGuaranteeExpiresAt) : null,
      service_mode: this.serviceMode(user),
    };
  }

  activateGuarantee(user) {
    if (this.scenario.guaranteeChannel === "disabled") {
      throw refuse(503, "guarantee_activator_unavailable", "guarantee channel is disabled");
    }
    if (!user.accounts.length) {
      throw refuse(403, "paid_required", "guarantee channel requires an assigned paid account");
    }
    const now = this.now();
    if (user.activeGuaranteeExpiresAt && user.activeGuaranteeExpiresAt > now) {
      return { already_active: true, ...this.referral(user) };
    }
    if (user.availableGuaranteeSeconds < GUARANTEE_GRANT_SECONDS) {
      throw refuse(
        409,
        "guarantee_balance_insufficient",
        "guarantee balance insufficient",
        `${user.availableGuaranteeSeconds} seconds available, ${GUARANTEE_GRANT_SECONDS} needed`,
      );
    }
    user.availableGuaranteeSeconds -= GUARANTEE_GRANT_SECONDS;
    user.activeGuaranteeExpiresAt = now + GUARANTEE_GRANT_SECONDS * 1000;
    return { already_active: false, ...this.referral(user) };
  }

  // ---- announcements and Codex ----------------------------------------------

  announcements() {
    const items = this.scenario.announcements;
    return {
      items,
      banners: items.filter((a) => a.placement === "banner" || a.placement === "both"),
      popups: items.filter((a) => a.placement === "popup" || a.placement === "both"),
      audience: this.scenario.audience,
    };
  }

  // Who may use the relay at all: account holders, and users in an active trial.
  requireRelayAccess(user) {
    if (this.serviceMode(user) !== "none") return;
    if (user.trialExpiresAt) throw refuse(403, "trial_expired", "trial expired", `trial ended at ${iso(user.trialExpiresAt)}`);
    throw refuse(409, "no_assigned_auth", "no assigned auth for this customer", "buy an account first");
  }

  codexCheck(user) {
    this.requireRelayAccess(user);
    const outcome = this.scenario.codexCheck;
    if (outcome === "fail") {
      throw refuse(502, "codex_check_failed", "codex connection check failed", "probe request returned an unclassified error");
    }
    if (isFailureRecord(outcome)) {
      throw refuse(outcome.status ?? 502, outcome.code, outcome.message ?? outcome.code, outcome.detail ?? null);
    }
    return {
      ok: true,
      egress_ip: this.scenario.egressIp,
      service_mode: this.serviceMode(user),
      trial_expires_at: user.trialExpiresAt ? iso(user.trialExpiresAt) : null,
      model: "gpt-5-codex",
      checked_at: iso(this.now()),
    };
  }

  codexConfig(user) {
    this.requireRelayAccess(user);
    return { base_url: `${this.publicBase()}/v1`, api_key: user.apiKey, ...this.scenario.codexConfig };
  }
}

// Failures merge key by key; null removes one key, and `failures: null` removes them all.
function mergeFailures(current, patch) {
  if (patch === null) return {};
  if (typeof patch !== "object" || Array.isArray(patch)) throw refuse(400, "invalid_scenario", "failures must be a record or null");
  const merged = { ...current };
  for (const [key, failure] of Object.entries(patch)) {
    if (!/^(GET|POST) \/client\/\S+$/.test(key)) {
      throw refuse(400, "invalid_scenario", `failures key must be "GET /client/..." or "POST /client/...", got ${key}`);
    }
    if (failure === null) {
      delete merged[key];
      continue;
    }
    if (!isFailureRecord(failure)) throw refuse(400, "invalid_scenario", `failure for ${key} needs a code`);
    if (failure.status !== undefined && !(Number.isInteger(failure.status) && failure.status >= 400 && failure.status <= 599)) {
      throw refuse(400, "invalid_scenario", `failure status for ${key} must be 400–599`);
    }
    if (failure.times !== undefined && !(Number.isInteger(failure.times) && failure.times >= 1)) {
      throw refuse(400, "invalid_scenario", `failure times for ${key} must be a whole number ≥ 1`);
    }
    merged[key] = failure;
  }
  return merged;
}

// Passwords are kept only as salted scrypt hashes (a light cost: this is a local service).
const SCRYPT = { N: 1024, r: 8, p: 1 };

function hashPassword(password) {
  const salt = randomBytes(16);
  return { salt, hash: scryptSync(password, salt, 32, SCRYPT) };
}

function passwordMatches(stored, password) {
  return timingSafeEqual(stored.hash, scryptSync(password, stored.salt, 32, SCRYPT));
}

function isFailureRecord(value) {
  return Boolean(value) && typeof value === "object" && !Array.isArray(value) && typeof value.code === "string";
}

function normaliseEmail(email) {
  return typeof email === "string" ? email.trim().toLowerCase() : "";
}

function wholeNumber(name, value) {
  if (!Number.isInteger(value) || value < 0) throw refuse(400, "invalid_scenario", `${name} must be a whole number ≥ 0`);
  return value;
}

function positiveNumber(name, value) {
  if (typeof value !== "number" || !Number.isFinite(value) || value <= 0) {
    throw refuse(400, "invalid_scenario", `${name} must be a positive number`);
  }
  return value;
}

function timestampOrNull(value) {
  if (value === null) return null;
  const ms = Date.parse(value);
  if (Number.isNaN(ms)) throw refuse(400, "invalid_request", `not a timestamp: ${value}`);
  return ms;
}

