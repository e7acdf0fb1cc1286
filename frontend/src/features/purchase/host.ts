// What the flows need from the main view that owns the session, the busy key, the feedback
// line and the dashboard data. The main view builds one of these on every render.
import type { Order, Referral, Session } from "../../api/types";
import type { CodexStatus, RuntimeStatus } from "../../desktop/commands";

export interface RefreshOptions {
  silent?: boolean;
  session?: Session;
}

export interface FlowHost {
  session: Session | null;
  busy: string;
  /** The action under way; "" when idle. */
  setBusy(key: string): void;
  setMessage(text: string): void;
  setError(text: string): void;
  /** The dashboard's data refresh; answers whether the data was loaded. */
  refresh(options?: RefreshOptions): Promise<boolean>;
  /** A freshly refreshed session for native work; rejects with the expired-session text. */
  freshSession(session: Session): Promise<Session>;
  updateOrders(update: (orders: Order[]) => Order[]): void;
  setReferral(referral: Referral): void;
  setCodexStatus(status: CodexStatus): void;
  setRuntimeStatus(status: RuntimeStatus): void;
}
