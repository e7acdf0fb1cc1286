// Makes the store and the session operations once and runs what belongs to the page as a whole:
// the API client's refresher slot, the restore at start and the silent refresh timer.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { setSessionRefresher } from "../api/client";
import { useSilentRefreshTimer } from "../hooks/useSilentRefreshTimer";
import { createAppStore, StoreContext, useOperations, useSession, type StoreValue } from "../store";
import { createOperations } from "./operations";

export function AppProvider({ children }: { children: ReactNode }) {
  const [made] = useState(() => {
    const store = createAppStore();
    const operations = createOperations(store);
    return { value: { store, operations } satisfies StoreValue, operations };
  });
  const { value, operations } = made;

  useEffect(() => {
    setSessionRefresher(operations.refresher);
    return () => setSessionRefresher(null);
  }, [operations]);

  // Once per page, also when a development build runs effects twice.
  const restoreStarted = useRef(false);
  useEffect(() => {
    if (restoreStarted.current) return;
    restoreStarted.current = true;
    void operations.restore();
  }, [operations]);

  return (
    <StoreContext.Provider value={value}>
      <SilentRefresh />
      {children}
    </StoreContext.Provider>
  );
}

function SilentRefresh() {
  const session = useSession();
  const { refresh } = useOperations();
  useSilentRefreshTimer(session, () => void refresh({ silent: true }));
  return null;
}
