// The configure action, the Codex doctor and the runtime repair dialog over the store's codexSetup slice.
import { useMemo } from "react";
import { API_BASE, RUNTIME_SWITCH } from "../../api/base";
import { codexCheck } from "../../api/endpoints";
import { invokeCommand } from "../../desktop/bridge";
import {
  applyCodexConfig,
  diagnoseCodex,
  ensureRuntime,
  getCodexStatus,
  getRuntimeStatus,
  listCodexBackups,
  restoreCodexBackup,
  type CodexBackup,
  type CodexFinding,
  type RuntimeStatus,
} from "../../desktop/commands";
import { errorText } from "../../lib/errorText";
import { formatDateTime } from "../../lib/format";
import {
  currentSession,
  useActionRunner,
  useAppState,
  useOperations,
  useStoreApi,
  type AppStore,
  type CodexSetupSlice,
} from "../../store";
import { openRestore, runCodexDoctor, runOneClickSetup, runRestore, runRuntimeRepair, type RestoreSteps } from "./flows";

export interface CodexDoctor {
  /** The last run's findings; null before any run and after a failed one. */
  findings: CodexFinding[] | null;
  running: boolean;
  /** The "检查" button: clears the error line, then runs the doctor. */
  check(): Promise<void>;
}

export interface CodexSetup {
  configure(): Promise<void>;
  doctor: CodexDoctor;
  repairOpen: boolean;
  repairProgress: string;
  openRepair(): void;
  closeRepair(): void;
  startRepair(): Promise<void>;
  chooseRuntimeDir(): Promise<void>;
  resetRuntimeDir(): Promise<void>;
  /** The backups the open restore dialog offers; null while it is closed. */
  restoreChoices: CodexBackup[] | null;
  openRestore(): Promise<void>;
  closeRestore(): void;
  restore(timestamp: string): Promise<void>;
}

function patch(store: AppStore, fields: Partial<CodexSetupSlice>) {
  store.dispatch({ type: "codexSetup", update: (previous) => ({ ...previous, ...fields }) });
}

export function useCodexSetup(): CodexSetup {
  const store = useStoreApi();
  const run = useActionRunner();
  const { freshSession, refresh } = useOperations();
  const slice = useAppState((state) => state.codexSetup);

  const actions = useMemo(() => {
    const setMessage = (message: string) => store.dispatch({ type: "feedback", feedback: { message } });
    const setError = (error: string) => store.dispatch({ type: "feedback", feedback: { error } });
    const setRuntimeStatus = (runtimeStatus: RuntimeStatus) =>
      store.dispatch({ type: "dashboard", update: (data) => ({ ...data, runtimeStatus }) });

    // Only the latest run may show its answer; sign-out (the reducer) makes every run in flight stale.
    const diagnose = async () => {
      const runId = store.getState().codexSetup.doctorRun + 1;
      patch(store, { doctorRun: runId });
      const current = <A extends unknown[]>(apply: (...args: A) => void) => (...args: A) => {
        if (store.getState().codexSetup.doctorRun === runId) apply(...args);
      };
      await runCodexDoctor({
        diagnoseCodex,
        setRunning: current((diagnosing: boolean) => patch(store, { diagnosing })),
        setFindings: current((findings: CodexFinding[] | null) => patch(store, { findings })),
        setError: current(setError),
        errorText: (failure) => errorText(failure),
      });
    };

    // Changing the runtime directory answers the new status (nothing when the picker was cancelled).
    const changeDir = async (command: "choose_runtime_dir" | "reset_runtime_dir") => {
      await run("runtime", async () => {
        const status = await invokeCommand<RuntimeStatus | null>(command);
        if (status) setRuntimeStatus(status);
      });
    };

    const restoreSteps: RestoreSteps = {
      run,
      setMessage,
      errorText: (failure) => errorText(failure),
      listCodexBackups,
      restoreCodexBackup,
      getCodexStatus,
      setBackups: (codexBackups) => store.dispatch({ type: "dashboard", update: (data) => ({ ...data, codexBackups }) }),
      setCodexStatus: (codexStatus) => store.dispatch({ type: "dashboard", update: (data) => ({ ...data, codexStatus }) }),
      // A run still in flight described the old files too.
      clearFindings: () =>
        patch(store, { findings: null, diagnosing: false, doctorRun: store.getState().codexSetup.doctorRun + 1 }),
      openDialog: (restoreChoices) => patch(store, { restoreChoices }),
      closeDialog: () => patch(store, { restoreChoices: null }),
    };

    return {
      async configure() {
        await runOneClickSetup(currentSession(store.getState()), {
          run,
          setMessage,
          errorText: (failure) => errorText(failure),
          apiBase: API_BASE,
          runtimeSwitch: RUNTIME_SWITCH,
          freshSession,
          applyCodexConfig,
          getCodexStatus,
          codexCheck,
          setCodexStatus: (codexStatus) => store.dispatch({ type: "dashboard", update: (data) => ({ ...data, codexStatus }) }),
          refresh: (session) => refresh({ session }),
          formatDateTime,
          diagnose,
        });
      },
      async check() {
        setError("");
        await diagnose();
      },
      async startRepair() {
        await runRuntimeRepair({
          run,
          setMessage,
          errorText: (failure) => errorText(failure),
          getRuntimeStatus,
          ensureRuntime,
          setRuntimeStatus,
          setProgress: (repairProgress) => patch(store, { repairProgress }),
          closeDialog: () => patch(store, { repairOpen: false }),
        });
      },
      openRepair: () => patch(store, { repairOpen: true }),
      closeRepair: () => patch(store, { repairOpen: false }),
      chooseRuntimeDir: () => changeDir("choose_runtime_dir"),
      resetRuntimeDir: () => changeDir("reset_runtime_dir"),
      openRestore: () => openRestore(restoreSteps),
      closeRestore: restoreSteps.closeDialog,
      restore: (timestamp: string) => runRestore(timestamp, restoreSteps),
    };
  }, [store, run, freshSession, refresh]);

  return useMemo(
    () => ({
      configure: actions.configure,
      doctor: { findings: slice.findings, running: slice.diagnosing, check: actions.check },
      repairOpen: slice.repairOpen,
      repairProgress: slice.repairProgress,
      openRepair: actions.openRepair,
      closeRepair: actions.closeRepair,
      startRepair: actions.startRepair,
      chooseRuntimeDir: actions.chooseRuntimeDir,
      resetRuntimeDir: actions.resetRuntimeDir,
      restoreChoices: slice.restoreChoices,
      openRestore: actions.openRestore,
      closeRestore: actions.closeRestore,
      restore: actions.restore,
    }),
    [actions, slice],
  );
}
