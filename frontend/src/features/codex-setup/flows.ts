// The one-click configuration and the runtime repair, as plain async sequences over injected
// steps so that their order and failure handling can be checked without a window.
import type { CodexCheckResponse, Session } from "../../api/types";
import type { CodexStatus, RuntimeStatus } from "../../desktop/commands";
import {
  codexSuccessMessage,
  missingLabels,
  REPAIR_ALREADY_READY,
  REPAIR_PROGRESS_CHECKING,
  REPAIR_PROGRESS_CONFIRMING,
  repairDoneMessage,
  repairInstallingProgress,
} from "./rules";

export interface Feedback {
  setBusy(key: string): void;
  setMessage(text: string): void;
  setError(text: string): void;
  errorText(failure: unknown): string;
}

export interface OneClickSteps extends Feedback {
  apiBase: string;
  /** With the runtime switch on, configuring also installs the runtime and reports nothing itself. */
  runtimeSwitch: boolean;
  freshSession(session: Session): Promise<Session>;
  applyCodexConfig(apiBase: string, accessToken: string, skipRuntime: boolean): Promise<unknown>;
  getCodexStatus(): Promise<CodexStatus>;
  codexCheck(session: Session): Promise<CodexCheckResponse>;
  setCodexStatus(status: CodexStatus): void;
  refresh(session: Session): Promise<void>;
  formatDateTime(value: string): string;
}

export async function runOneClickSetup(session: Session | null, steps: OneClickSteps): Promise<void> {
  if (!session) return;
  steps.setBusy("codex");
  steps.setMessage("");
  steps.setError("");
  try {
    const fresh = await steps.freshSession(session);
    await steps.applyCodexConfig(steps.apiBase, fresh.access_token, !steps.runtimeSwitch);
    const status = await steps.getCodexStatus();
    const check = await steps.codexCheck(fresh);
    // Only a passed self-check moves the status card.
    steps.setCodexStatus(status);
    if (!steps.runtimeSwitch) steps.setMessage(codexSuccessMessage(check, steps.formatDateTime));
    await steps.refresh(fresh);
  } catch (error) {
    steps.setError(steps.errorText(error));
  } finally {
    steps.setBusy("");
  }
}

export interface RepairSteps extends Feedback {
  getRuntimeStatus(): Promise<RuntimeStatus>;
  ensureRuntime(): Promise<unknown>;
  setRuntimeStatus(status: RuntimeStatus): void;
  setProgress(text: string): void;
  closeDialog(): void;
}

export async function runRuntimeRepair(steps: RepairSteps): Promise<void> {
  steps.setBusy("runtime");
  steps.setMessage("");
  steps.setError("");
  steps.setProgress(REPAIR_PROGRESS_CHECKING);
  try {
    const before = await steps.getRuntimeStatus();
    const missing = missingLabels(before);
    if (before.ready === true) {
      steps.setRuntimeStatus(before);
      steps.setMessage(REPAIR_ALREADY_READY);
      return;
    }
    steps.setProgress(repairInstallingProgress(missing));
    await steps.ensureRuntime();
    steps.setProgress(REPAIR_PROGRESS_CONFIRMING);
    steps.setRuntimeStatus(await steps.getRuntimeStatus());
    steps.setMessage(repairDoneMessage(missing));
  } catch (error) {
    steps.setError(steps.errorText(error));
  } finally {
    steps.setProgress("");
    steps.closeDialog();
    steps.setBusy("");
  }
}
