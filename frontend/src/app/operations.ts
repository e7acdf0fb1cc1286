// The session's operations over the store: restore at start, the data refresh, the shared token
// refresher, expiry and sign-out. Plain functions made once per store, so their identity never changes.
import { API_BASE, RUNTIME_SWITCH } from "../api/base";
import { SESSION_EXPIRED_TEXT, type SessionRefresher } from "../api/client";
import { refreshCall } from "../api/endpoints";
import type { Session } from "../api/types";
import { clearSession, loadSession, saveSession } from "../desktop/commands";
import { errorText } from "../lib/errorText";
import { restoredSession } from "../lib/session";
import { createSharedRefresher } from "../api/refresher";
import { currentSession, runAction, type AppStore, type RefreshOptions, type SessionOperations } from "../store";
import { loadDashboardSnapshot } from "./dataRefresh";

export interface AppOperations extends SessionOperations {
  /** Takes over the stored session at start, then loads the data. */
  restore(): Promise<void>;
  /** The refresher the API client falls back on for an expired token. */
  refresher: SessionRefresher;
}

export function createOperations(store: AppStore): AppOperations {
  const session = () => currentSession(store.getState());

  async function expire(): Promise<void> {
    try {
      await clearSession();
    } catch {
      // The user is signed out on this page either way; the expiry text says what to do.
    }
    store.dispatch({ type: "expired", error: SESSION_EXPIRED_TEXT });
  }

  const refresher = createSharedRefresher({
    apiBase: API_BASE,
    refreshCall,
    saveSession,
    onRenewed: (renewed) => store.dispatch({ type: "renewed", session: renewed }),
    onExpired: expire,
  });

  async function refresh(options: RefreshOptions = {}): Promise<boolean> {
    const target = options.session ?? session();
    if (!target) return false;
    const load = async () => {
      const snapshot = await loadDashboardSnapshot(target, {
        forceUsage: options.forceUsage !== false,
        runtimeSwitch: RUNTIME_SWITCH,
      });
      // A refresh that ends after sign-out must not bring the old data back.
      if (session() === null) return false;
      store.dispatch({ type: "dashboard", update: (previous) => ({ ...previous, ...snapshot }) });
      return true;
    };
    if (options.silent === true) return load().catch(() => false);
    return (await runAction(store, "refresh", load, { keepMessage: true })) === true;
  }

  async function freshSession(given?: Session | null): Promise<Session> {
    const current = given ?? session();
    if (!current) throw new Error(SESSION_EXPIRED_TEXT);
    if (!current.refresh_token) return current;
    const renewed = await refresher(current);
    if (!renewed || !renewed.access_token) throw new Error(SESSION_EXPIRED_TEXT);
    return renewed;
  }

  async function signOut(): Promise<void> {
    let failure: unknown = null;
    try {
      await clearSession();
    } catch (caught) {
      failure = caught;
    }
    // A stored session that could not be removed would come back at the next start: say so.
    store.dispatch({ type: "signedOut", error: failure === null ? "" : errorText(failure) });
  }

  async function restore(): Promise<void> {
    let restored: ReturnType<typeof restoredSession>;
    try {
      restored = restoredSession(await loadSession(), API_BASE);
      if (restored !== null && restored.changed) await saveSession(restored.session);
    } catch (failure) {
      store.dispatch({ type: "restored", session: null });
      store.dispatch({ type: "feedback", feedback: { error: errorText(failure) } });
      return;
    }
    store.dispatch({ type: "restored", session: restored?.session ?? null });
    if (restored !== null) await refresh({ session: restored.session });
  }

  return { refresh, freshSession, signOut, restore, refresher };
}
