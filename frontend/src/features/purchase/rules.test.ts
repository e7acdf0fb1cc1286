import { describe, expect, it } from "vitest";
import type { LimitAlert } from "../../api/types";
import {
  activationMessage,
  alertLine,
  alertText,
  clampQuantity,
  estimateText,
  guaranteeCard,
  isSamePendingPurchase,
  mergeOrder,
  paymentBelongsTo,
  paymentCloseMessage,
  paymentCopyText,
  paymentStatusText,
  purchaseSuccessMessage,
  type PaymentRecord,
} from "./rules";

const stamp = (value: string) => `<${value}>`;

describe("clampQuantity", () => {
  it.each([
    [0, 1],
    [-5, 1],
    ["", 1],
    ["-5", 1],
    ["0", 1],
    [150, 100],
    ["150", 100],
    [2.7, 2],
    ["2.7", 2],
    [100, 100],
    [1, 1],
    ["abc", 1],
    [NaN, 1],
    [Infinity, 1],
    [undefined, 1],
    ["  7 ", 7],
  ])("%j -> %i", (input, expected) => {
    expect(clampQuantity(input)).toBe(expected);
  });
});

describe("estimateText", () => {
  it.each([
    [{ id: 1, unit_price_usd: 29.9 }, 3, "3 个账号，预计 ¥89.70 / 月"],
    [{ id: 1, price_usd: 10 }, 2, "2 个账号，预计 ¥20.00 / 月"],
    [{ id: 1, unit_price_usd: 5, price_usd: 99 }, 1, "1 个账号，预计 ¥5.00 / 月"],
    [{ id: 1 }, 4, "4 个账号，预计 ¥0.00 / 月"],
    [null, 3, "当前暂无可购买品类"],
  ])("%j x %i", (plan, quantity, expected) => {
    expect(estimateText(plan, quantity)).toBe(expected);
  });
});

describe("payment texts", () => {
  it.each([
    ["completed", "paid", "支付成功，正在刷新账号状态"],
    ["failed", "paid", "订单失败，请查看错误信息"],
    ["processing", "created", "已到账，正在自动交付账号"],
    ["pending", "paid", "已到账，正在自动交付账号"],
    ["pending", "created", "等待付款，客户端正在自动刷新订单状态"],
    [undefined, undefined, "等待付款，客户端正在自动刷新订单状态"],
  ])("status %s / payment %s", (status, paymentStatus, expected) => {
    expect(paymentStatusText(status, paymentStatus)).toBe(expected);
  });

  it.each([
    [2, 59.8, "购买数量 2 个，应付金额 59.80 元，付款后会自动交付账号。"],
    [3, undefined, "购买数量 3 个，付款后会自动交付账号。"],
    [undefined, undefined, "购买数量 1 个，付款后会自动交付账号。"],
  ])("copy for %s / %s", (quantity, amount, expected) => {
    expect(paymentCopyText(quantity, amount)).toBe(expected);
  });

  it("close message depends on failure only", () => {
    expect(paymentCloseMessage("failed")).toBe("支付订单已失败，可在订单记录查看状态。");
    expect(paymentCloseMessage("pending")).toBe("支付订单仍在后台监听中，支付成功后会自动刷新账号状态。");
  });

  it("success message prefers the order's quantity", () => {
    expect(purchaseSuccessMessage(4, 2)).toBe("购买成功，4 个 Plus 服务已交付，账号状态已自动刷新。");
    expect(purchaseSuccessMessage(undefined, 2)).toBe("购买成功，2 个 Plus 服务已交付，账号状态已自动刷新。");
  });
});

describe("isSamePendingPurchase", () => {
  const pending = (over: Partial<PaymentRecord>): PaymentRecord => ({
    orderId: "o1", planId: "p1", url: "u", quantity: 2, status: "pending", paymentStatus: "created", visible: false, pollError: "", ...over,
  });
  it.each([
    ["same quantity and plan", pending({}), 2, "p1", true],
    ["other quantity", pending({}), 3, "p1", false],
    ["other plan", pending({}), 2, "p2", false],
    ["failed order never blocks", pending({ status: "failed" }), 2, "p1", false],
    ["record without quantity matches any", pending({ quantity: undefined }), 7, "p1", true],
    ["record without plan matches the offered plan", pending({ planId: undefined }), 2, "p9", true],
    ["no record", null, 2, "p1", false],
  ])("%s", (_name, record, quantity, planId, expected) => {
    expect(isSamePendingPurchase(record, quantity as number, planId as string)).toBe(expected);
  });
});

describe("mergeOrder", () => {
  it("overlays and moves an existing order to the front", () => {
    const orders = [{ id: 1, status: "completed" }, { id: 2, status: "pending", quantity: 3, action: "buy" }];
    expect(mergeOrder(orders, { id: 2, status: "completed" })).toEqual([
      { id: 2, status: "completed", quantity: 3, action: "buy" },
      { id: 1, status: "completed" },
    ]);
  });
  it("puts an unknown order in front without touching the rest", () => {
    const orders = [{ id: 1 }];
    expect(mergeOrder(orders, { id: 9, status: "pending" })).toEqual([{ id: 9, status: "pending" }, { id: 1 }]);
    expect(orders).toEqual([{ id: 1 }]);
  });
});

describe("alert lines", () => {
  it.each<[LimitAlert, string]>([
    [{ active: true, status: "limited", window: "five_hour" }, "整体号池 5 小时额度已达到限制"],
    [{ active: true, status: "near_limit", window: "weekly", remaining_percent: 7.6, account_alias: "acc-1" }, "acc-1 周额度剩余约 8%"],
    [{ active: true, status: "near_limit", window: "monthly", remaining_percent: 3.2 }, "整体号池 额度剩余约 3%"],
    [{ active: true, status: "near_limit", window: "weekly" }, "整体号池 周额度剩余约 0%"],
  ])("%j", (alert, expected) => {
    expect(alertLine(alert)).toBe(expected);
  });

  const near = (alias: string, percent: number): LimitAlert => ({ active: true, status: "near_limit", window: "five_hour", remaining_percent: percent, account_alias: alias });

  it("no active alert gives the pool text", () => {
    expect(alertText([])).toBe("整体号池额度接近限制");
    expect(alertText([{ active: false, status: "normal" }])).toBe("整体号池额度接近限制");
  });
  it("one alert gives its line", () => {
    expect(alertText([near("a", 5)])).toBe("a 5 小时额度剩余约 5%");
  });
  it("four alerts list three and name the count twice", () => {
    expect(alertText([near("a", 1), near("b", 2), near("c", 3), near("d", 4)])).toBe(
      "共 4 项整体额度预警：a 5 小时额度剩余约 1%；b 5 小时额度剩余约 2%；c 5 小时额度剩余约 3%等 4 项",
    );
  });
  it("two alerts carry no tail", () => {
    expect(alertText([near("a", 1), near("b", 2)])).toBe("共 2 项整体额度预警：a 5 小时额度剩余约 1%；b 5 小时额度剩余约 2%");
  });
});

describe("guaranteeCard", () => {
  const nearPool: LimitAlert = { active: true, status: "near_limit", window: "five_hour", remaining_percent: 9 };

  it.each([
    ["3599 seconds: info without button", 3599, "info", "none", "整体号池 5 小时额度剩余约 9%；邀请新用户注册，双方各得 1 小时，你的奖励会先入账。"],
    ["3600 seconds: warning with button", 3600, "warning", "activate", "整体号池 5 小时额度剩余约 9%；可启用已入账的 1 小时保障通道。"],
    ["no balance", undefined, "info", "none", "整体号池 5 小时额度剩余约 9%；邀请新用户注册，双方各得 1 小时，你的奖励会先入账。"],
  ])("%s", (_name, seconds, kind, action, detail) => {
    const card = guaranteeCard(
      { overallAlert: nearPool, poolAlerts: [nearPool], referral: { available_guarantee_seconds: seconds }, customer: {} },
      stamp,
    );
    expect(card).toEqual({ kind, kicker: "额度提醒", title: "账号额度接近限制", detail, action });
  });

  it("without an active overall alert there is no card", () => {
    expect(guaranteeCard({ overallAlert: { active: false, status: "normal" }, poolAlerts: [], referral: { available_guarantee_seconds: 7200 }, customer: {} }, stamp)).toBeNull();
    expect(guaranteeCard({ overallAlert: null, poolAlerts: [], referral: null, customer: null }, stamp)).toBeNull();
  });

  it("uses the overall alert alone when no pool alert exists", () => {
    const service: LimitAlert = { active: true, status: "limited", window: "weekly", account_alias: "svc" };
    expect(guaranteeCard({ overallAlert: service, poolAlerts: [], referral: null, customer: null }, stamp)?.detail).toBe(
      "svc 周额度已达到限制；邀请新用户注册，双方各得 1 小时，你的奖励会先入账。",
    );
  });

  it("the guarantee channel wins over any alert", () => {
    const base = { overallAlert: nearPool, poolAlerts: [nearPool] };
    expect(guaranteeCard({ ...base, referral: { service_mode: "guarantee" }, customer: null }, stamp)).toMatchObject({ kind: "active", title: "已在保障通道", action: "none" });
    expect(guaranteeCard({ ...base, referral: null, customer: { current_route: "guarantee" } }, stamp)).toMatchObject({ title: "已在保障通道" });
    expect(guaranteeCard({ ...base, referral: { guarantee_expires_at: "G", active_guarantee_expires_at: "A" }, customer: null }, stamp)?.detail).toBe(
      "到期后自动回切私有渠道，当前 API key 不会变化。到期时间：<A>",
    );
    expect(guaranteeCard({ ...base, referral: {}, customer: { guarantee_expires_at: "C" } }, stamp)).toMatchObject({ title: "已启用保障通道", kind: "active" });
  });
});

describe("activationMessage", () => {
  it.each([
    [{ already_active: true, active_guarantee_expires_at: "A" }, "当前已在保障通道，无需重复启用。"],
    [{ active_guarantee_expires_at: "A", guarantee_expires_at: "G" }, "保障通道已启用，至 <A>"],
    [{ guarantee_expires_at: "G" }, "保障通道已启用，至 <G>"],
    [{}, "保障通道已启用"],
  ])("%j", (response, expected) => {
    expect(activationMessage(response, stamp)).toBe(expected);
  });
});

describe("paymentBelongsTo", () => {
  const payment = (owner?: string): PaymentRecord => ({
    orderId: "o", url: "u", status: "pending", paymentStatus: "created", visible: true, pollError: "", owner,
  });
  it.each([
    ["same customer", "a@x.test", "a@x.test", true],
    ["same address in other letter case", "A@x.test", " a@X.test ", true],
    ["another customer", "a@x.test", "b@x.test", false],
    ["owner unknown", undefined, "b@x.test", true],
    ["session without e-mail", "a@x.test", undefined, true],
  ])("%s", (_name, owner, email, expected) => {
    expect(paymentBelongsTo(payment(owner), email)).toBe(expected);
  });
});
