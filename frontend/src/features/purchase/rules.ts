// Pure rules of buying, paying and the guarantee card. No I/O here: the hooks and
// components feed these with state and render what they answer.
import type { Customer, LimitAlert, Order, Plan, Referral } from "../../api/types";
import type { PaymentRecord } from "../../store";

export const MIN_QUANTITY = 1;
export const MAX_QUANTITY = 100;

/** Any value typed or computed for the quantity: integer part, then 1..100; non-numbers give 1. */
export function clampQuantity(value: unknown): number {
  const number = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  if (!Number.isFinite(number)) return MIN_QUANTITY;
  return Math.min(MAX_QUANTITY, Math.max(MIN_QUANTITY, Math.trunc(number)));
}

export function planUnitPrice(plan: Plan): number {
  const unit = typeof plan.unit_price_usd === "number" ? plan.unit_price_usd : plan.price_usd;
  return typeof unit === "number" && Number.isFinite(unit) ? unit : 0;
}

export function estimateText(plan: Plan | null | undefined, quantity: number): string {
  if (!plan) return "当前暂无可购买品类";
  const amount = (planUnitPrice(plan) * quantity).toFixed(2);
  return `${quantity} 个账号，预计 ¥${amount} / 月`;
}

export type { PaymentRecord };

/**
 * A pending payment survives sign-out so the same customer finds it again, but it must never be
 * shown to, or watched for, another customer signing in on the same machine.
 */
export function paymentBelongsTo(payment: PaymentRecord, email: string | undefined): boolean {
  const owner = (payment.owner ?? "").trim().toLowerCase();
  const current = (email ?? "").trim().toLowerCase();
  return owner === "" || current === "" || owner === current;
}

export function paymentStatusText(status: string | undefined, paymentStatus: string | undefined): string {
  if (status === "completed") return "支付成功，正在刷新账号状态";
  if (status === "failed") return "订单失败，请查看错误信息";
  if (status === "processing" || paymentStatus === "paid") return "已到账，正在自动交付账号";
  return "等待付款，客户端正在自动刷新订单状态";
}

export function paymentCopyText(quantity: number | undefined, amountUSD: number | undefined): string {
  const count = quantity ?? 1;
  if (typeof amountUSD === "number" && Number.isFinite(amountUSD)) {
    return `购买数量 ${count} 个，应付金额 ${amountUSD.toFixed(2)} 元，付款后会自动交付账号。`;
  }
  return `购买数量 ${count} 个，付款后会自动交付账号。`;
}

export function paymentCloseMessage(status: string | undefined): string {
  return status === "failed"
    ? "支付订单已失败，可在订单记录查看状态。"
    : "支付订单仍在后台监听中，支付成功后会自动刷新账号状态。";
}

/**
 * Asking for the same purchase while its payment is still open shows that payment again
 * instead of creating a second order.
 */
export function isSamePendingPurchase(payment: PaymentRecord | null | undefined, quantity: number, planId: Plan["id"]): boolean {
  if (!payment || payment.status === "failed") return false;
  const pendingQuantity = payment.quantity === undefined ? quantity : clampQuantity(payment.quantity);
  const pendingPlan = payment.planId === undefined ? planId : payment.planId;
  return pendingQuantity === quantity && pendingPlan === planId;
}

/** A fresh read of one order replaces its old entry (fields overlaid) and moves it to the front. */
export function mergeOrder(orders: readonly Order[], order: Order): Order[] {
  const index = orders.findIndex((entry) => entry.id === order.id);
  if (index < 0) return [order, ...orders];
  const merged = { ...orders[index], ...order };
  return [merged, ...orders.slice(0, index), ...orders.slice(index + 1)];
}

export function orderFailureSource(order: Order): string {
  return order.error_message ? order.error_message : "购买订单失败";
}

export function purchaseSuccessMessage(orderQuantity: number | undefined, rememberedQuantity: number): string {
  const n = typeof orderQuantity === "number" ? orderQuantity : rememberedQuantity;
  return `购买成功，${n} 个 Plus 服务已交付，账号状态已自动刷新。`;
}

export function orderActionText(action: string | undefined): string {
  return action === "buy" ? "购买" : action ?? "";
}

export const LATEST_ORDER_COUNT = 6;

// ---------- guarantee card ----------

export type GuaranteeKind = "active" | "warning" | "info";

export interface GuaranteeCard {
  kind: GuaranteeKind;
  kicker: string;
  title: string;
  detail: string;
  action: "activate" | "none";
}

export const GUARANTEE_HOUR_SECONDS = 3600;

export function alertLine(alert: LimitAlert): string {
  const name = alert.account_alias ? alert.account_alias : "整体号池";
  const window = alert.window === "five_hour" ? "5 小时额度" : alert.window === "weekly" ? "周额度" : "额度";
  if (alert.status === "limited") return `${name} ${window}已达到限制`;
  const percent = typeof alert.remaining_percent === "number" && Number.isFinite(alert.remaining_percent)
    ? Math.round(alert.remaining_percent)
    : 0;
  return `${name} ${window}剩余约 ${percent}%`;
}

export function alertText(alerts: readonly LimitAlert[]): string {
  const active = alerts.filter((alert) => alert.active === true);
  if (active.length === 0) return "整体号池额度接近限制";
  if (active.length === 1) return alertLine(active[0]);
  const lines = active.slice(0, 3).map(alertLine).join("；");
  const more = active.length > 3 ? `等 ${active.length} 项` : "";
  return `共 ${active.length} 项整体额度预警：${lines}${more}`;
}

function firstText(...values: Array<string | undefined | null>): string {
  for (const value of values) if (value) return value;
  return "";
}

export interface GuaranteeInput {
  overallAlert: LimitAlert | null | undefined;
  poolAlerts: readonly LimitAlert[];
  referral: Referral | null | undefined;
  customer: Customer | null | undefined;
}

export function guaranteeCard(input: GuaranteeInput, formatDateTime: (value: string) => string): GuaranteeCard | null {
  const { overallAlert, poolAlerts, referral, customer } = input;
  const expiry = firstText(referral?.active_guarantee_expires_at, referral?.guarantee_expires_at, customer?.guarantee_expires_at);
  const mode = firstText(referral?.service_mode, customer?.service_mode, customer?.current_route);
  if (mode === "guarantee" && !expiry) {
    return {
      kind: "active",
      kicker: "保障通道",
      title: "已在保障通道",
      detail: "当前通道没有单独到期时间，启用推荐奖励不会改变现有保障路由。",
      action: "none",
    };
  }
  if (expiry) {
    return {
      kind: "active",
      kicker: "保障通道",
      title: "已启用保障通道",
      detail: `到期后自动回切私有渠道，当前 API key 不会变化。到期时间：${formatDateTime(expiry)}`,
      action: "none",
    };
  }
  if (!overallAlert || overallAlert.active !== true) return null;
  const balance = typeof referral?.available_guarantee_seconds === "number" ? referral.available_guarantee_seconds : 0;
  const text = alertText(poolAlerts.length > 0 ? poolAlerts : [overallAlert]);
  if (balance >= GUARANTEE_HOUR_SECONDS) {
    return {
      kind: "warning",
      kicker: "额度提醒",
      title: "账号额度接近限制",
      detail: `${text}；可启用已入账的 1 小时保障通道。`,
      action: "activate",
    };
  }
  return {
    kind: "info",
    kicker: "额度提醒",
    title: "账号额度接近限制",
    detail: `${text}；邀请新用户注册，双方各得 1 小时，你的奖励会先入账。`,
    action: "none",
  };
}

export function activationMessage(
  response: { already_active?: boolean; active_guarantee_expires_at?: string; guarantee_expires_at?: string },
  formatDateTime: (value: string) => string,
): string {
  if (response.already_active === true) return "当前已在保障通道，无需重复启用。";
  const expiry = firstText(response.active_guarantee_expires_at, response.guarantee_expires_at);
  return expiry ? `保障通道已启用，至 ${formatDateTime(expiry)}` : "保障通道已启用";
}
