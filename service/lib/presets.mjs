// Fixed data the service hands out: quota shapes, the plan, announcements and the
// demo seed. Everything time-dependent takes `now` (epoch milliseconds).

export const HOUR = 3600 * 1000;
export const DAY = 24 * HOUR;

export const iso = (ms) => new Date(ms).toISOString();

export const QUOTA_PRESETS = ["normal", "near_limit", "limited", "unknown"];

function window(status, used, resetInMs, now, error = null) {
  const known = status !== "unknown";
  return {
    status,
    used_percent: known ? used : null,
    remaining_percent: known ? Math.max(0, 100 - used) : null,
    limit_reached: status === "limited",
    reset_at: known ? iso(now + resetInMs) : null,
    error,
  };
}

// One account's two quota windows and the health word that goes with them.
export function quotaPreset(name, now) {
  switch (name) {
    case "near_limit":
      return {
        health: "normal",
        quotas: { five_hour: window("normal", 92, 2 * HOUR, now), weekly: window("normal", 88, 3 * DAY, now) },
      };
    case "limited":
      return {
        health: "limited",
        quotas: { five_hour: window("limited", 100, 47 * 60 * 1000, now), weekly: window("normal", 73, 3 * DAY, now) },
      };
    case "unknown": {
      const error = "usage probe failed: upstream answered 502";
      return {
        health: "unknown",
        quotas: { five_hour: window("unknown", 0, 0, now, error), weekly: window("unknown", 0, 0, now, error) },
      };
    }
    default:
      return {
        health: "normal",
        quotas: { five_hour: window("normal", 24, 2 * HOUR, now), weekly: window("normal", 41, 3 * DAY, now) },
      };
  }
}

export const PLAN_ID = "plus-monthly";

export function plan(unitPriceUsd, stock) {
  return {
    id: PLAN_ID,
    name: "Plus 月付",
    description: "一个独享 Plus 账号，按月计费",
    unit_price_usd: unitPriceUsd,
    price_usd: unitPriceUsd,
    period_days: 30,
    stock,
  };
}

// Fills the members a test left out, so a scenario can name only what it cares about.
export function normaliseAnnouncement(input, index) {
  const a = input && typeof input === "object" ? input : {};
  return {
    id: a.id ?? `ann-${index + 1}`,
    updated_at: a.updated_at ?? "2026-12-01T08:00:00.000Z",
    placement: a.placement ?? "banner",
    level: a.level ?? "info",
    title: a.title ?? `公告 ${index + 1}`,
    body: a.body ?? "",
    link_url: a.link_url ?? null,
    link_label: a.link_label ?? null,
    dismissible: a.dismissible ?? true,
  };
}

export const DEMO_ANNOUNCEMENTS = [
  {
    id: "ann-welcome",
    updated_at: "2026-12-01T08:00:00.000Z",
    placement: "banner",
    level: "success",
    title: "欢迎使用 Corvane",
    body: "一键配置后即可在终端里使用 Codex。\n遇到问题请联系运营。",
    link_url: null,
    link_label: null,
    dismissible: true,
  },
];

// Users of the "demo" seed. Passwords are fixtures for local development only.
export const DEMO_USERS = [
  {
    email: "demo@corvane.test",
    password: "demo-pass-123",
    accounts: 2,
    referral_code: "DEMO2026",
    successful_referrals: 1,
    available_guarantee_seconds: 3600,
    completed_order_quantity: 2,
  },
  { email: "new@corvane.test", password: "new-pass-123", accounts: 0, referral_code: "NEWUSER1" },
];
