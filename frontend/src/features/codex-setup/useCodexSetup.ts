// The configure action and the runtime repair dialog's state, kept in the main view.
import { useCallback, useRef, useState } from "react";
import { API_BASE, RUNTIME_SWITCH } from "../../api/base";
import { codexCheck } from "../../api/endpoints";
import { applyCodexConfig, ensureRuntime, getCodexStatus, getRuntimeStatus, type RuntimeStatus } from "../../desktop/commands";
import { invokeCommand } from "../../desktop/bridge";
import { errorText } from "../../lib/errorText";
import { formatDateTime } from "../../lib/format";
import type { FlowHost } from "../purchase/host";
import { runOneClickSetup, runRuntimeRepair } from "./flows";

export interface CodexSetup {
  configure(): Promise<void>;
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
    });
  }, []);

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
    repairOpen,
    repairProgress,
    openRepair: useCallback(() => setRepairOpen(true), []),
    closeRepair: useCallback(() => setRepairOpen(false), []),
    startRepair,
    chooseRuntimeDir: useCallback(() => changeDir("choose_runtime_dir"), [changeDir]),
    resetRuntimeDir: useCallback(() => changeDir("reset_runtime_dir"), [changeDir]),
  };
}
