// The token refresher the API client falls back on. Calls that arrive while one refresh is under way
// share it, so seven requests meeting an expired token cause one refresh call.
import type { SessionRefresher } from "./client";
import type { Session, SignInResponse } from "./types";
import { sessionFromResponse } from "../lib/session";

export interface RefresherDeps {
  apiBase: string;
  refreshCall(session: Session): Promise<SignInResponse>;
  saveSession(session: Session): Promise<void>;
  /** The new record becomes the current session. */
  onRenewed(session: Session): void;
  /** Clears the stored session and lands on the sign-in screen. */
  onExpired(): Promise<void> | void;
}

export function createSharedRefresher(deps: RefresherDeps): SessionRefresher {
  let inFlight: Promise<Session | null> | null = null;

  async function run(session: Session): Promise<Session | null> {
    try {
      const response = await deps.refreshCall(session);
      const renewed = sessionFromResponse(response, deps.apiBase, session);
      if (renewed === null) throw new Error("refresh answer without customer");
      await deps.saveSession(renewed);
      deps.onRenewed(renewed);
      return renewed;
    } catch {
      await deps.onExpired();
      return null;
    }
  }

  return async (session: Session) => {
    if (!session.refresh_token) {
      await deps.onExpired();
      return null;
    }
    if (inFlight !== null) return inFlight;
    const current = run(session).finally(() => {
      inFlight = null;
    });
    inFlight = current;
    return current;
  };
}
