// Derived values of the dashboard.
import type { Pool } from "../api/types";

export function accountCount(pool: Pool | null | undefined): number {
  const value = pool?.count ?? pool?.total_accounts ?? 0;
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

export type FlowStep = "buy" | "config" | "check";

export function flowStep(hasAccounts: boolean, codexReady: boolean): FlowStep {
  if (!hasAccounts) return "buy";
  return codexReady ? "check" : "config";
}

export interface FlowStepView {
  number: number;
  label: string;
  caption: string;
  active: boolean;
  done: boolean;
}

export function flowSteps(hasAccounts: boolean, codexReady: boolean): FlowStepView[] {
  const step = flowStep(hasAccounts, codexReady);
  return [
    { number: 1, label: "购买账号", caption: "获取 Plus 账号", active: step === "buy", done: hasAccounts },
    { number: 2, label: "写入配置", caption: "写入服务配置", active: step === "config", done: codexReady },
    { number: 3, label: "连接自检", caption: "验证连接状态", active: step === "check", done: codexReady },
  ];
}

/** Carousel position clamped to the last account, 0 without accounts. */
export function clampAccountIndex(index: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(Math.max(0, index), total - 1);
}

/** Cyclic move of the carousel: -1 previous, +1 next. */
export function stepAccountIndex(index: number, total: number, delta: -1 | 1): number {
  if (total <= 0) return 0;
  return (((clampAccountIndex(index, total) + delta) % total) + total) % total;
}

/** Line under a heading: the e-mail, else the id, else the fallback. */
export function customerLine(customer: { email?: string; id?: string | number } | null | undefined, fallback: string): string {
  if (customer?.email) return customer.email;
  if (customer?.id !== undefined && customer.id !== null && String(customer.id) !== "") return String(customer.id);
  return fallback;
}
