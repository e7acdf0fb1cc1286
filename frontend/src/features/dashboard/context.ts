// What every dashboard part (and every flow mounted into it) may read and do.
import { createContext, useContext } from "react";
import type { Announcement, Order, Referral, Session } from "../../api/types";
import type { CodexStatus, RuntimeStatus } from "../../desktop/commands";
import type { FlowHost } from "../purchase/host";
import type { MainViewFlows } from "./mounts";
import type { DashboardData, DashboardDerived, DashboardPage } from "./state";

export type BusyKey = "" | "auth" | "email-code" | "refresh" | "codex" | "runtime" | "buy" | "guarantee";

export interface RefreshOptions {
  silent?: boolean;
  forceUsage?: boolean;
}

/** Everything the dashboard parts and the flows mounted into it may read and do. */
export interface DashboardApi extends FlowHost {
  session: Session | null;
  data: DashboardData;
  derived: DashboardDerived;
  busy: BusyKey | string;
  setBusy(key: BusyKey | string): void;
  /** Information text of the feedback line. */
  setMessage(text: string): void;
  /** Error text of the feedback line; pass texts already translated (see showFailure). */
  setError(text: string): void;
  /** Sets the error line to the user's text for any failure. */
  showFailure(failure: unknown): void;
  /** The data refresh: visible unless `silent`; uses the current session when none is given. Answers whether the data was loaded. */
  refreshData(session?: Session | null, options?: RefreshOptions): Promise<boolean>;
  /** A session refreshed now for native work (the current one when none is given); rejects with the expiry text. */
  freshSession(session?: Session | null): Promise<Session>;
  setOrders(update: (orders: Order[]) => Order[]): void;
  setReferral(referral: Referral | null): void;
  setCodexStatus(status: CodexStatus | null): void;
  setRuntimeStatus(status: RuntimeStatus | null): void;
  setPopup(popup: Announcement | null): void;
  setPage(page: DashboardPage): void;
  setAccountIndex(index: number): void;
  signOut(): Promise<void>;
  /** What the main-view flows hook (./mounts useMainViewFlows) hands back, e.g. the purchase state. */
  flows: MainViewFlows;
}

export const DashboardContext = createContext<DashboardApi | null>(null);

export function useDashboard(): DashboardApi {
  const api = useContext(DashboardContext);
  if (api === null) throw new Error("useDashboard outside the dashboard");
  return api;
}
