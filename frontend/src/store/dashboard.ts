// The dashboard's data and the values derived from it.
import type {
  Announcement,
  Customer,
  LimitAlert,
  Order,
  Plan,
  Pool,
  Referral,
  UsageAccount,
  UsageResponse,
} from "../api/types";
import type { CodexBackup, CodexStatus, RuntimeStatus } from "../desktop/commands";
import { overallAlert, poolAlerts } from "../lib/alerts";
import { channelText } from "../lib/channel";
import { accountCount, clampAccountIndex, flowStep, type FlowStep } from "../lib/dashboard";

export type DashboardPage = "home" | "account";

export interface DashboardData {
  customer: Customer | null;
  pool: Pool | null;
  usage: UsageResponse | null;
  plans: Plan[];
  orders: Order[];
  referral: Referral | null;
  announcements: Announcement[];
  popup: Announcement | null;
  codexStatus: CodexStatus | null;
  /** Backups of the Codex home, newest first; null when unknown (not read yet, or the read failed). */
  codexBackups: CodexBackup[] | null;
  runtimeStatus: RuntimeStatus | null;
  page: DashboardPage;
  accountIndex: number;
}

export const EMPTY_DASHBOARD: DashboardData = {
  customer: null,
  pool: null,
  usage: null,
  plans: [],
  orders: [],
  referral: null,
  announcements: [],
  popup: null,
  codexStatus: null,
  codexBackups: null,
  runtimeStatus: null,
  page: "home",
  accountIndex: 0,
};

/** What sign-out clears; plans and the carousel position stay. */
export function signedOutData(data: DashboardData): DashboardData {
  return {
    ...data,
    customer: null,
    pool: null,
    usage: null,
    referral: null,
    popup: null,
    codexStatus: null,
    codexBackups: null,
    runtimeStatus: null,
    orders: [],
    announcements: [],
    page: "home",
  };
}

export interface DashboardDerived {
  offeredPlan: Plan | null;
  accountCount: number;
  usageAccounts: UsageAccount[];
  currentAccountIndex: number;
  currentAccount: UsageAccount | null;
  hasAccounts: boolean;
  codexReady: boolean;
  flowStep: FlowStep;
  channelText: string;
  poolAlerts: LimitAlert[];
  overallAlert: LimitAlert;
}

export function deriveDashboard(data: DashboardData, runtimeSwitch: boolean): DashboardDerived {
  const usageAccounts = Array.isArray(data.usage?.items) ? data.usage!.items! : [];
  const count = accountCount(data.pool);
  const codexReady = !runtimeSwitch && data.codexStatus?.configured === true;
  const currentAccountIndex = clampAccountIndex(data.accountIndex, usageAccounts.length);
  const alerts = poolAlerts(usageAccounts);
  return {
    offeredPlan: data.plans.length > 0 ? data.plans[0] : null,
    accountCount: count,
    usageAccounts,
    currentAccountIndex,
    currentAccount: usageAccounts[currentAccountIndex] ?? null,
    hasAccounts: count > 0,
    codexReady,
    flowStep: flowStep(count > 0, codexReady),
    channelText: channelText(data.customer),
    poolAlerts: alerts,
    overallAlert: overallAlert(data.usage, alerts),
  };
}
