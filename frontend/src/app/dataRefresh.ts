// Loads everything the dashboard shows in one go: all sources at once, all-or-nothing.
import { getAnnouncements, getMe, getOrders, getPlans, getPool, getReferral, getUsage } from "../api/endpoints";
import type { Announcement, Customer, Order, Plan, Pool, Referral, Session, UsageResponse } from "../api/types";
import { getCodexStatus, getRuntimeStatus, listCodexBackups, type CodexBackup, type CodexStatus, type RuntimeStatus } from "../desktop/commands";

export interface DashboardSnapshot {
  customer: Customer;
  pool: Pool;
  usage: UsageResponse;
  plans: Plan[];
  orders: Order[];
  referral: Referral;
  announcements: Announcement[];
  codexStatus: CodexStatus;
  codexBackups: CodexBackup[] | null;
  runtimeStatus: RuntimeStatus | null;
}

export interface LoadOptions {
  forceUsage: boolean;
  runtimeSwitch: boolean;
}

/** Rejects with the first failure; then nothing of the other sources may be used. */
export async function loadDashboardSnapshot(session: Session, options: LoadOptions): Promise<DashboardSnapshot> {
  const [customer, pool, usage, plans, orders, referral, announcements, codexStatus, runtimeStatus, codexBackups] = await Promise.all([
    getMe(session),
    getPool(session),
    getUsage(session, options.forceUsage),
    getPlans(session),
    getOrders(session),
    getReferral(session),
    getAnnouncements(session),
    getCodexStatus(),
    options.runtimeSwitch ? getRuntimeStatus() : Promise.resolve(null),
    // Only decides whether "恢复" is offered: a failed read leaves it offered, and opening it reads again
    // and reports the failure there, instead of failing the whole refresh.
    listCodexBackups().catch(() => null),
  ]);
  return {
    customer,
    pool,
    usage,
    plans,
    orders,
    referral,
    announcements: announcements.items,
    codexStatus,
    codexBackups,
    runtimeStatus,
  };
}
