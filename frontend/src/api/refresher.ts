// The token refresher the API client falls back on. Calls that arrive while one refresh is under way
// share it, so seven requests meeting an expired token cause one refresh call. A call that arrives
// after it, for a request sent with a token it already replaced, gets the current record: the
// service rotates refresh tokens, so refreshing again with the spent one would sign the user out.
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

// Late answers of one burst are seconds late, not hours: a few replaced tokens are enough.
const REMEMBERED_REPLACED_TOKENS = 16;

export function createSharedRefresher(deps: RefresherDeps): SessionRefresher {
  let inFlight: Promise<Session | null> | null = null;
  let latest: Session | null = null;
  const replaced: string[] = [];

  async function run(session: Session): Promise<Session | null> {
    try {
      const response = await deps.refreshCall(session);
      const renewed = sessionFromResponse(response, deps.apiBase, session);
      if (renewed === null) throw new Error("refresh answer without customer");
      await deps.saveSession(renewed);
      deps.onRenewed(renewed);
      latest = renewed;
      replaced.push(session.access_token);
      if (replaced.length > REMEMBERED_REPLACED_TOKENS) replaced.shift();
      return renewed;
    } catch {
      latest = null;
      replaced.length = 0;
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
    if (latest !== null && replaced.includes(session.access_token)) return latest;
    const current = run(session).finally(() => {
      inFlight = null;
    });
    inFlight = current;
    return current;
  };
}
