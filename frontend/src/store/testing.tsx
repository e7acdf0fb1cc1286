// For component tests: a store provider over a given store, with operations that do nothing.
import { useState, type ReactNode } from "react";
import { StoreContext, type AppStore, type SessionOperations } from "./store";

export const IDLE_OPERATIONS: SessionOperations = {
  refresh: async () => false,
  freshSession: async () => {
    throw new Error("no session in this test");
  },
  signOut: async () => undefined,
};

export function StoreHarness({
  store,
  operations = IDLE_OPERATIONS,
  children,
}: {
  store: AppStore;
  operations?: SessionOperations;
  children: ReactNode;
}) {
  const [value] = useState(() => ({ store, operations }));
  return <StoreContext.Provider value={value}>{children}</StoreContext.Provider>;
}
