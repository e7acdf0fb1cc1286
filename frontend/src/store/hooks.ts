// Narrow hooks: each reads the one part of the state its caller shows, or hands out stable actions.
import { useCallback, useLayoutEffect, useMemo, useRef } from "react";
import type { Session } from "../api/types";
import { errorText } from "../lib/errorText";
import { RUNTIME_SWITCH } from "../api/base";
import { deriveDashboard, type DashboardData, type DashboardDerived, type DashboardPage } from "./dashboard";
import { currentSession, type AppState, type BusyKey, type Feedback, type SessionState } from "./state";
import { runAction, useAppState, useStoreValue, type ActionOptions, type ActionRunner, type SessionOperations } from "./store";

export function useSessionState(): SessionState {
  return useAppState((state) => state.session);
}

/** The signed-in session; null in every other state. */
export function useSession(): Session | null {
  return useAppState(currentSession);
}

export function useBusy(): BusyKey {
  return useAppState((state) => state.busy);
}

export function useFeedback(): Feedback {
  return useAppState((state) => state.feedback);
}

export function useDashboardData(): DashboardData {
  return useAppState((state) => state.dashboard);
}

const selectDashboard = (state: AppState) => state.dashboard;

/** Values worked out from the dashboard data; worked out again only when the data changes. */
export function useDerived(): DashboardDerived {
  const data = useAppState(selectDashboard);
  return useMemo(() => deriveDashboard(data, RUNTIME_SWITCH), [data]);
}

export function useOperations(): SessionOperations {
  return useStoreValue().operations;
}

/** Setters of the feedback line. */
export function useFeedbackActions() {
  const { store } = useStoreValue();
  return useMemo(
    () => ({
      setMessage: (message: string) => store.dispatch({ type: "feedback", feedback: { message } }),
      setError: (error: string) => store.dispatch({ type: "feedback", feedback: { error } }),
      /** Sets the error line to the user's text for any failure. */
      showFailure: (failure: unknown) => store.dispatch({ type: "feedback", feedback: { error: errorText(failure) } }),
    }),
    [store],
  );
}

/** Setters of the dashboard's own state. */
export function useDashboardActions() {
  const { store } = useStoreValue();
  return useMemo(
    () => ({
      setPage: (page: DashboardPage) => store.dispatch({ type: "dashboard", update: (data) => ({ ...data, page }) }),
      setAccountIndex: (accountIndex: number) =>
        store.dispatch({ type: "dashboard", update: (data) => ({ ...data, accountIndex }) }),
    }),
    [store],
  );
}

/**
 * A user action under a busy key (see runAction). The returned function is stable; it runs the
 * `work` of the latest render.
 */
export function useAction<A extends unknown[], T>(
  key: Exclude<BusyKey, "">,
  work: (...args: A) => Promise<T>,
  options: ActionOptions = {},
): (...args: A) => Promise<T | undefined> {
  const { store } = useStoreValue();
  const latest = useRef(work);
  useLayoutEffect(() => {
    latest.current = work;
  });
  const keepMessage = options.keepMessage === true;
  return useCallback(
    (...args: A) => runAction(store, key, () => latest.current(...args), { keepMessage }),
    [store, key, keepMessage],
  );
}

/** runAction over this store, for flows written as plain async sequences. */
export function useActionRunner(): ActionRunner {
  const { store } = useStoreValue();
  return useCallback<ActionRunner>((key, work, options) => runAction(store, key, work, options), [store]);
}
