// Pool-wide quota alerts: a window whose average remaining share is at most 10 % raises one.
import type { AlertWindow, LimitAlert, UsageAccount, UsageResponse } from "../api/types";
import { clampPercent } from "./quota";

const ALERT_THRESHOLD = 10;

export function windowAlert(accounts: readonly UsageAccount[], window: AlertWindow): LimitAlert | null {
  let sum = 0;
  let count = 0;
  for (const account of accounts) {
    const quota = account.quotas?.[window];
    if (!quota || quota.status === "unknown") continue;
    let value: number;
    if (quota.limit_reached === true || quota.status === "limited") value = 0;
    else if (typeof quota.remaining_percent === "number") value = quota.remaining_percent;
    else continue;
    if (!Number.isFinite(value)) continue;
    sum += clampPercent(value);
    count += 1;
  }
  if (count === 0) return null;
  const average = sum / count;
  if (average > ALERT_THRESHOLD) return null;
  return { active: true, status: average <= 0 ? "limited" : "near_limit", window, remaining_percent: average };
}

export function poolAlerts(accounts: readonly UsageAccount[]): LimitAlert[] {
  return (["five_hour", "weekly"] as const)
    .map((window) => windowAlert(accounts, window))
    .filter((alert): alert is LimitAlert => alert !== null);
}

export function overallAlert(usage: UsageResponse | null | undefined, alerts: readonly LimitAlert[]): LimitAlert {
  if (usage?.limit_alert) return usage.limit_alert;
  if (alerts.length > 0) return alerts[0];
  const anyUnknown = (usage?.items ?? []).some((a) => a.health === "unknown");
  return { active: false, status: anyUnknown ? "unknown" : "normal" };
}
