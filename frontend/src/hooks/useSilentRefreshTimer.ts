import { useEffect, useLayoutEffect, useRef } from "react";
import type { Session } from "../api/types";

export const SILENT_REFRESH_INTERVAL_MS = 180_000;

/** Runs `refresh` every three minutes while signed in; a new token or base starts the period over. */
export function useSilentRefreshTimer(session: Session | null, refresh: () => void): void {
  // The latest callback, without starting the period over when only the callback changes.
  const refreshRef = useRef(refresh);
  useLayoutEffect(() => {
    refreshRef.current = refresh;
  });
  const apiBase = session?.api_base;
  const accessToken = session?.access_token;
  useEffect(() => {
    if (!accessToken) return undefined;
    const timer = window.setInterval(() => refreshRef.current(), SILENT_REFRESH_INTERVAL_MS);
    return () => window.clearInterval(timer);
  }, [apiBase, accessToken]);
}
