// State that outlives the dashboard: values the sign-out reset leaves alone (a pending payment,
// the purchase quantity, the banner position) live here, above the signed-in face.
import { createContext, useCallback, useContext, useRef, useState, type ReactNode } from "react";

type Store = Map<string, unknown>;

interface KeptStateApi {
  store: Store;
  bump: () => void;
}

const KeptStateContext = createContext<KeptStateApi | null>(null);

export function KeptStateProvider({ children }: { children: ReactNode }) {
  const storeRef = useRef<Store>(new Map());
  const [, setVersion] = useState(0);
  const bump = useCallback(() => setVersion((v) => v + 1), []);
  return <KeptStateContext.Provider value={{ store: storeRef.current, bump }}>{children}</KeptStateContext.Provider>;
}

/** Like useState, but kept by key for the whole life of the main view. */
export function useKeptState<T>(key: string, initial: T): [T, (next: T | ((previous: T) => T)) => void] {
  const api = useContext(KeptStateContext);
  if (api === null) throw new Error("useKeptState outside KeptStateProvider");
  const { store, bump } = api;
  const value = (store.has(key) ? store.get(key) : initial) as T;
  const set = useCallback(
    (next: T | ((previous: T) => T)) => {
      const previous = (store.has(key) ? store.get(key) : initial) as T;
      const resolved = typeof next === "function" ? (next as (p: T) => T)(previous) : next;
      if (Object.is(resolved, previous) && store.has(key)) return;
      store.set(key, resolved);
      bump();
    },
    // `initial` is only the first value; later renders' initial values are ignored like useState's.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [store, bump, key],
  );
  return [value, set];
}
