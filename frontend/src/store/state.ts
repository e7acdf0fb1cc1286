// The page's one state: the session lifecycle, the feedback line, the action under way and one
// slice per feature. Changed only through the reducer below.
import type { Session } from "../api/types";
import type { CodexBackup, CodexFinding } from "../desktop/commands";
import { EMPTY_DASHBOARD, signedOutData, type DashboardData } from "./dashboard";

/** Where the user stands. Every state but signedIn shows the sign-in screen. */
export type SessionState =
  | { status: "restoring" }
  | { status: "signedOut" }
  | { status: "signingIn" }
  | { status: "signedIn"; session: Session }
  | { status: "expired" };

export type BusyKey = "" | "auth" | "email-code" | "refresh" | "codex" | "runtime" | "restore" | "buy" | "guarantee";

export interface Feedback {
  message: string;
  error: string;
}

export type AuthMode = "login" | "register";

/** The sign-in form; kept across sign-out so the e-mail field comes back filled. */
export interface SignInForm {
  mode: AuthMode;
  email: string;
  password: string;
  emailCode: string;
  referralCode: string;
  codeCooldown: number;
}

/** The pending payment: one order waiting for the customer to pay through its link. */
export interface PaymentRecord {
  orderId: string | number;
  planId?: string | number;
  url: string;
  amountUSD?: number;
  quantity?: number;
  status: string;
  paymentStatus: string;
  visible: boolean;
  pollError: string;
  /** E-mail of the customer who made the order; empty when unknown. */
  owner?: string;
}

/** Survives sign-out so that the same customer finds a pending payment again. */
export interface PurchaseSlice {
  quantity: number;
  payment: PaymentRecord | null;
  /** QR image of the payment link; empty (spinner) while it renders. */
  qrDataUrl: string;
}

export interface CodexSetupSlice {
  /** The doctor's last findings; null before any run and after a failed one. */
  findings: CodexFinding[] | null;
  diagnosing: boolean;
  /** Only the latest doctor run may show its answer; sign-out makes every run in flight stale. */
  doctorRun: number;
  repairOpen: boolean;
  repairProgress: string;
  /** The backups offered by the open restore dialog; null while it is closed. */
  restoreChoices: CodexBackup[] | null;
}

export interface AppState {
  session: SessionState;
  feedback: Feedback;
  busy: BusyKey;
  signIn: SignInForm;
  dashboard: DashboardData;
  bannerIndex: number;
  purchase: PurchaseSlice;
  codexSetup: CodexSetupSlice;
}

export const INITIAL_STATE: AppState = {
  session: { status: "restoring" },
  feedback: { message: "", error: "" },
  busy: "",
  signIn: { mode: "login", email: "", password: "", emailCode: "", referralCode: "", codeCooldown: 0 },
  dashboard: EMPTY_DASHBOARD,
  bannerIndex: 0,
  purchase: { quantity: 1, payment: null, qrDataUrl: "" },
  codexSetup: { findings: null, diagnosing: false, doctorRun: 0, repairOpen: false, repairProgress: "", restoreChoices: null },
};

type Update<T> = T | ((previous: T) => T);

export type Action =
  | { type: "restored"; session: Session | null }
  | { type: "signingIn" }
  | { type: "signInFailed" }
  | { type: "signedIn"; session: Session }
  | { type: "renewed"; session: Session }
  | { type: "signedOut"; error: string }
  | { type: "expired"; error: string }
  | { type: "busy"; key: BusyKey }
  | { type: "feedback"; feedback: Partial<Feedback> }
  | { type: "signIn"; update: Update<SignInForm> }
  | { type: "dashboard"; update: Update<DashboardData> }
  | { type: "bannerIndex"; update: Update<number> }
  | { type: "purchase"; update: Update<PurchaseSlice> }
  | { type: "codexSetup"; update: Update<CodexSetupSlice> };

function apply<T>(previous: T, update: Update<T>): T {
  return typeof update === "function" ? (update as (value: T) => T)(previous) : update;
}

/** What leaving the dashboard clears: its data, the information text and the doctor's runs. */
function leave(state: AppState, session: SessionState, error: string): AppState {
  return {
    ...state,
    session,
    dashboard: signedOutData(state.dashboard),
    feedback: { message: "", error },
    codexSetup: { ...state.codexSetup, findings: null, diagnosing: false, doctorRun: state.codexSetup.doctorRun + 1, restoreChoices: null },
  };
}

function withEmail(state: AppState, session: Session): AppState {
  return { ...state, signIn: { ...state.signIn, email: session.email ?? "" } };
}

/** An update that changes nothing keeps the state, so no subscriber renders again. */
function withSlice<K extends keyof AppState>(state: AppState, key: K, value: AppState[K]): AppState {
  return Object.is(state[key], value) ? state : { ...state, [key]: value };
}

export function reducer(state: AppState, action: Action): AppState {
  switch (action.type) {
    case "restored":
      return action.session === null
        ? { ...state, session: { status: "signedOut" } }
        : withEmail({ ...state, session: { status: "signedIn", session: action.session } }, action.session);
    case "signingIn":
      return { ...state, session: { status: "signingIn" } };
    case "signInFailed":
      return state.session.status === "signingIn" ? { ...state, session: { status: "signedOut" } } : state;
    case "signedIn":
      return { ...state, session: { status: "signedIn", session: action.session } };
    case "renewed":
      return withEmail({ ...state, session: { status: "signedIn", session: action.session } }, action.session);
    case "signedOut":
      return leave(state, { status: "signedOut" }, action.error);
    case "expired":
      return leave(state, { status: "expired" }, action.error);
    case "busy":
      return { ...state, busy: action.key };
    case "feedback":
      return { ...state, feedback: { ...state.feedback, ...action.feedback } };
    case "signIn":
      return withSlice(state, "signIn", apply(state.signIn, action.update));
    case "dashboard":
      return withSlice(state, "dashboard", apply(state.dashboard, action.update));
    case "bannerIndex":
      return withSlice(state, "bannerIndex", apply(state.bannerIndex, action.update));
    case "purchase":
      return withSlice(state, "purchase", apply(state.purchase, action.update));
    case "codexSetup":
      return withSlice(state, "codexSetup", apply(state.codexSetup, action.update));
  }
}

/** The signed-in session, or null in every other state. */
export function currentSession(state: AppState): Session | null {
  return state.session.status === "signedIn" ? state.session.session : null;
}

