// A small external store: one state, one reducer, subscribers. Async work reads getState() when it
// needs the state of the moment, so no component keeps a mirror of it in a ref.
import { createContext, useContext, useSyncExternalStore } from "react";
import type { Session } from "../api/types";
import { errorText } from "../lib/errorText";
import { INITIAL_STATE, reducer, type Action, type AppState, type BusyKey } from "./state";

export interface AppStore {
  getState(): AppState;
  dispatch(action: Action): void;
  subscribe(listener: () => void): () => void;
}

export function createAppStore(initial: AppState = INITIAL_STATE): AppStore {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    getState: () => state,
    dispatch(action) {
      const next = reducer(state, action);
      if (next === state) return;
      state = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export interface RefreshOptions {
  /** No busy key, no error line: the timer's and the flows' background refresh. */
  silent?: boolean;
  /** Asks the service for fresh usage numbers (default true). */
  forceUsage?: boolean;
  /** The session to load for; the current one when not given. */
  session?: Session;
}

/** The session work the app layer provides; one name per operation. */
export interface SessionOperations {
  /** Loads the dashboard data; answers whether it was loaded and shown. */
  refresh(options?: RefreshOptions): Promise<boolean>;
  /** A session refreshed now for native work (the current one when none is given); rejects with the expiry text. */
  freshSession(session?: Session | null): Promise<Session>;
  signOut(): Promise<void>;
}

export interface StoreValue {
  store: AppStore;
  operations: SessionOperations;
}

export const StoreContext = createContext<StoreValue | null>(null);

export function useStoreValue(): StoreValue {
  const value = useContext(StoreContext);
  if (value === null) throw new Error("store hook outside the store provider");
  return value;
}

export function useStoreApi(): AppStore {
  return useStoreValue().store;
}

/** One value out of the state; the component renders again only when that value changes. */
export function useAppState<T>(select: (state: AppState) => T): T {
  const { store } = useStoreValue();
  return useSyncExternalStore(
    store.subscribe,
    () => select(store.getState()),
    () => select(store.getState()),
  );
}

export interface ActionOptions {
  /** Leaves the information text standing (the visible refresh only clears the error line). */
  keepMessage?: boolean;
  /** Runs after the outcome is shown and before the busy key ends, failed or not. */
  settle?: () => void;
  /** The user's text for a failure; the shared error table unless given. */
  errorText?: (failure: unknown) => string;
}

/** The action sequence as a step handed to plain async flows. */
export type ActionRunner = <T>(key: Exclude<BusyKey, "">, work: () => Promise<T>, options?: ActionOptions) => Promise<T | undefined>;

/**
 * The one sequence of a user action: mark it busy, clear the feedback line, run, show a failure as
 * the user's error text, end busy. Answers the work's value, or undefined when it failed.
 */
export async function runAction<T>(
  store: AppStore,
  key: Exclude<BusyKey, "">,
  work: () => Promise<T>,
  options: ActionOptions = {},
): Promise<T | undefined> {
  store.dispatch({ type: "busy", key });
  store.dispatch({ type: "feedback", feedback: options.keepMessage ? { error: "" } : { message: "", error: "" } });
  try {
    return await work();
  } catch (failure) {
    store.dispatch({ type: "feedback", feedback: { error: (options.errorText ?? errorText)(failure) } });
    return undefined;
  } finally {
    options.settle?.();
    store.dispatch({ type: "busy", key: "" });
  }
}
