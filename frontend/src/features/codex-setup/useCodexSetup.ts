// The configure action, the Codex doctor's findings and the runtime repair dialog's state, kept in the main view.
import { useCallback, useEffect, useRef, useState } from "react";
import { API_BASE, RUNTIME_SWITCH } from "../../api/base";
import { codexCheck } from "../../api/endpoints";
import {
  applyCodexConfig,
  diagnoseCodex,
  ensureRuntime,
  getCodexStatus,
  getRuntimeStatus,
  type CodexFinding,
  type RuntimeStatus,
} from "../../desktop/commands";
import { invokeCommand } from "../../desktop/bridge";
import { errorText } from "../../lib/errorText";
import { formatDateTime } from "../../lib/format";
import type { FlowHost } from "../purchase/host";
import { runCodexDoctor, runOneClickSetup, runRuntimeRepair } from "./flows";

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
}

export function useCodexSetup(host: FlowHost): CodexSetup {
  const [repairOpen, setRepairOpen] = useState(false);
  const [repairProgress, setRepairProgress] = useState("");
  const hostRef = useRef(host);
  hostRef.current = host;

  const feedback = () => {
    const h = hostRef.current;
    return { setBusy: h.setBusy, setMessage: h.setMessage, setError: h.setError, errorText: (failure: unknown) => errorText(failure) };
  };

  const [findings, setFindings] = useState<CodexFinding[] | null>(null);
  const [diagnosing, setDiagnosing] = useState(false);
  // Only the latest run may show its answer; sign-out makes every run in flight stale.
  const doctorRun = useRef(0);
  const signedOut = host.session === null;
  useEffect(() => {
    if (!signedOut) return;
    doctorRun.current += 1;
    setFindings(null);
    setDiagnosing(false);
  }, [signedOut]);

  const diagnose = useCallback(async () => {
    const run = ++doctorRun.current;
    const current = <A extends unknown[]>(apply: (...args: A) => void) => (...args: A) => {
      if (doctorRun.current === run) apply(...args);
    };
    await runCodexDoctor({
      diagnoseCodex,
      setRunning: current(setDiagnosing),
      setFindings: current(setFindings),
      setError: current((text: string) => hostRef.current.setError(text)),
      errorText: (failure) => errorText(failure),
    });
  }, []);

  const check = useCallback(async () => {
    hostRef.current.setError("");
    await diagnose();
  }, [diagnose]);

  const configure = useCallback(async () => {
    const h = hostRef.current;
    await runOneClickSetup(h.session, {
      ...feedback(),
      apiBase: API_BASE,
      runtimeSwitch: RUNTIME_SWITCH,
      freshSession: (session) => hostRef.current.freshSession(session),
      applyCodexConfig,
      getCodexStatus,
      codexCheck,
      setCodexStatus: (status) => hostRef.current.setCodexStatus(status),
      refresh: (session) => hostRef.current.refresh({ session }),
      formatDateTime,
      diagnose,
    });
  }, [diagnose]);

  const startRepair = useCallback(async () => {
    await runRuntimeRepair({
      ...feedback(),
      getRuntimeStatus,
      ensureRuntime,
      setRuntimeStatus: (status) => hostRef.current.setRuntimeStatus(status),
      setProgress: setRepairProgress,
      closeDialog: () => setRepairOpen(false),
    });
  }, []);

  // Changing the runtime directory answers the new status (nothing when the picker was cancelled).
  const changeDir = useCallback(async (command: "choose_runtime_dir" | "reset_runtime_dir") => {
    const h = hostRef.current;
    h.setBusy("runtime");
    h.setMessage("");
    h.setError("");
    try {
      const status = await invokeCommand<RuntimeStatus | null>(command);
      if (status) hostRef.current.setRuntimeStatus(status);
    } catch (error) {
      hostRef.current.setError(errorText(error));
    } finally {
      hostRef.current.setBusy("");
    }
  }, []);

  return {
    configure,
    doctor: { findings, running: diagnosing, check },
    repairOpen,
    repairProgress,
    openRepair: useCallback(() => setRepairOpen(true), []),
    closeRepair: useCallback(() => setRepairOpen(false), []),
    startRepair,
    chooseRuntimeDir: useCallback(() => changeDir("choose_runtime_dir"), [changeDir]),
    resetRuntimeDir: useCallback(() => changeDir("reset_runtime_dir"), [changeDir]),
  };
}
