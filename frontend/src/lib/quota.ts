// Quota bars, the quota summary and account notes.
import type { Quota, UsageAccount } from "../api/types";
import { formatDateTime } from "./format";

export function clampPercent(value: number): number {
  return Math.min(100, Math.max(0, value));
}

export interface QuotaBarView {
  status: string;
  /** Width of the fill in percent. */
  fillPercent: number;
  /** Number beside the title. */
  headline: string;
  /** Line under the track. */
  line: string;
}

export function quotaBarView(quota: Quota | null | undefined, reachedText: string): QuotaBarView {
  const q = quota ?? {};
  const status = q.status ? q.status : "unknown";
  const used = typeof q.used_percent === "number" && Number.isFinite(q.used_percent) ? clampPercent(q.used_percent) : 0;
  const remaining =
    typeof q.remaining_percent === "number" && !Number.isNaN(q.remaining_percent)
      ? `${clampPercent(q.remaining_percent).toFixed(0)}%`
      : "-";
  const reset = q.reset_at ? formatDateTime(q.reset_at) : "";
  let line: string;
  if (status === "limited") line = reset ? `${reachedText}，预计 ${reset} 恢复` : reachedText;
  else if (status === "unknown") line = q.error ? q.error : "限额暂不可读取";
  else line = reset ? `${remaining} 剩余，${reset} 重置` : `${remaining} 剩余`;
  return {
    status,
    fillPercent: status === "unknown" ? 0 : used,
    headline: status === "unknown" ? "-" : remaining,
    line,
  };
}

/** The "限额状态" row: the first rule that holds, reading only each account's health. */
export function quotaSummary(accounts: readonly UsageAccount[]): string {
  if (accounts.length === 0) return "暂无账号";
  const has = (...words: string[]) => accounts.some((a) => words.includes(a.health ?? ""));
  if (has("error", "disabled")) return "配置异常";
  if (has("limited")) return "限额中";
  if (has("unknown")) return "暂未读取限额";
  return "正常";
}

const UNREADABLE_HINTS = ["暂未加载", "暂不可读取", "读取 Codex 限额失败"];

export function accountNoteText(message: string): string {
  return UNREADABLE_HINTS.some((hint) => message.includes(hint))
    ? "限额暂不可读取，不影响已配置状态；刷新后仍异常请联系运营检查 CPA。"
    : message;
}

/** The account's own error, else its last error message; empty when neither. */
export function accountNote(account: UsageAccount): string {
  const message = account.error || account.last_error?.message || "";
  return message ? accountNoteText(message) : "";
}
