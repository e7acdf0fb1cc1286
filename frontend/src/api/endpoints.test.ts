// Answers of the wrong shape are checked where they enter: wrong-typed fields read as missing, lists
// keep their records, and a non-record answer reads as an empty one.
import { afterEach, describe, expect, it, vi } from "vitest";
import { API_BASE } from "./base";
import { buy, getAnnouncements, getMe, getOrder, getOrders, getPlans, getReferral, getUsage, login, refreshCall } from "./endpoints";
import type { Session } from "./types";

const session: Session = { api_base: API_BASE, access_token: "t", refresh_token: "r" };

function answer(body: unknown) {
  vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify(body), { status: 200 })));
}

afterEach(() => vi.unstubAllGlobals());

describe("answers checked at the boundary", () => {
  it.each<[string, unknown, () => Promise<unknown>, unknown]>([
    ["a customer that is a list", [1, 2], () => getMe(session), {}],
    ["a customer that is null", null, () => getMe(session), {}],
    ["a customer with a numeric e-mail", { email: 7, id: 3, service_mode: "private" }, () => getMe(session), { id: 3, service_mode: "private" }],
    [
      "usage entries that are no records and quotas of the wrong type",
      { items: [null, "x", { alias: "a", success: "3", quotas: { five_hour: "full", weekly: { remaining_percent: 40 } } }], limit_alert: "high" },
      () => getUsage(session, true),
      { items: [{ alias: "a", quotas: { weekly: { remaining_percent: 40 } } }] },
    ],
    ["plans with a price as text", { items: [{ id: "p", unit_price_usd: "29.9", price_usd: 30 }, 5] }, () => getPlans(session), [{ id: "p", price_usd: 30 }]],
    ["orders that are not a list", { items: { id: 1 } }, () => getOrders(session), []],
    ["an order with a quantity as text", { id: 9, quantity: "3", status: "completed" }, () => getOrder(session, 9), { id: 9, status: "completed" }],
    ["a buy answer with an object for its link", { order_id: "o1", payment_url: { href: "x" } }, () => buy(session, "p", 1), { order_id: "o1" }],
    ["a referral with a text for a flag", { eligible: "yes", referral_code: "C1" }, () => getReferral(session), { referral_code: "C1" }],
    [
      "announcements with entries that are no records",
      { items: [{ id: 1, title: "T", dismissible: "true" }, null], banners: "none" },
      () => getAnnouncements(session),
      { items: [{ id: 1, title: "T" }], banners: [], popups: [], audience: undefined },
    ],
    ["a sign-in whose customer is a text", { access_token: "a", customer: "me" }, () => login("a@b.c", "pw"), { access_token: "a" }],
    ["a refresh answer with a numeric token", { access_token: 5, refresh_token: "r2", customer: {} }, () => refreshCall(session), { refresh_token: "r2", customer: {} }],
  ])("reads %s", async (_name, body, call, expected) => {
    answer(body);
    await expect(call()).resolves.toEqual(expected);
  });
});
