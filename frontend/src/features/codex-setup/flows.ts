// The one-click configuration, the Codex doctor and the runtime repair, as plain async sequences over injected
// steps so that their order and failure handling can be checked without a window.
import type { CodexCheckResponse, Session } from "../../api/types";
import type { ApplyCodexResult, CodexBackup, CodexFinding, CodexStatus, RestoreCodexResult, RuntimeStatus } from "../../desktop/commands";
import type { ActionRunner } from "../../store";
import {
  codexSuccessMessage,
  legacyProfileNote,
  missingLabels,
  REPAIR_ALREADY_READY,
  REPAIR_PROGRESS_CHECKING,
  REPAIR_PROGRESS_CONFIRMING,
  repairDoneMessage,
  repairInstallingProgress,
  NO_BACKUPS_TITLE,
  restoreDoneMessage,
} from "./rules";

export interface Feedback {
  /** The store's action sequence (busy key, cleared feedback line, failure shown as the user's text). */
  run: ActionRunner;
  setMessage(text: string): void;
  errorText(failure: unknown): string;
}

export interface OneClickSteps extends Feedback {
  apiBase: string;
  /** With the runtime switch on, configuring also installs the runtime and reports nothing itself. */
  runtimeSwitch: boolean;
  freshSession(session: Session): Promise<Session>;
  applyCodexConfig(apiBase: string, accessToken: string, skipRuntime: boolean): Promise<ApplyCodexResult | null>;
  getCodexStatus(): Promise<CodexStatus>;
  codexCheck(session: Session): Promise<CodexCheckResponse>;
  setCodexStatus(status: CodexStatus): void;
  /** The visible data refresh; answers whether the dashboard data was loaded. */
  refresh(session: Session): Promise<boolean>;
  formatDateTime(value: string): string;
  /** The Codex doctor (runCodexDoctor); it reports its own failure and never rejects. */
  diagnose(): Promise<void>;
}

export async function runOneClickSetup(session: Session | null, steps: OneClickSteps): Promise<void> {
  if (!session) return;
  const configured = await steps.run(
    "codex",
    async () => {
    const fresh = await steps.freshSession(session);
    const applied = await steps.applyCodexConfig(steps.apiBase, fresh.access_token, !steps.runtimeSwitch);
    const status = await steps.getCodexStatus();
    const check = await steps.codexCheck(fresh);
    // Only a passed self-check moves the status card.
    steps.setCodexStatus(status);
    if (!steps.runtimeSwitch) {
      steps.setMessage(codexSuccessMessage(check, steps.formatDateTime) + legacyProfileNote(applied?.legacy_profile_line));
    }
    return steps.refresh(fresh);
    },
    { errorText: steps.errorText },
  );
  // The doctor probes the login shell and takes seconds: only a finished setup is worth checking,
  // and the configure row is free again meanwhile.
  if (configured === true) await steps.diagnose();
}

export interface DoctorSteps {
  diagnoseCodex(): Promise<CodexFinding[]>;
  setRunning(running: boolean): void;
  /** null: no answer to show (never run, or the last run failed). */
  setFindings(findings: CodexFinding[] | null): void;
  setError(text: string): void;
  errorText(failure: unknown): string;
}

export async function runCodexDoctor(steps: DoctorSteps): Promise<void> {
  steps.setRunning(true);
  try {
    steps.setFindings(await steps.diagnoseCodex());
  } catch (error) {
    // Older findings would pass for the answer of this run.
    steps.setFindings(null);
    steps.setError(steps.errorText(error));
  } finally {
    steps.setRunning(false);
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
  const settle = () => {
    steps.setProgress("");
    steps.closeDialog();
  };
  await steps.run(
    "runtime",
    async () => {
    steps.setProgress(REPAIR_PROGRESS_CHECKING);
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
    },
    { errorText: steps.errorText, settle },
  );
}

export interface RestoreSteps extends Feedback {
  listCodexBackups(): Promise<CodexBackup[]>;
  restoreCodexBackup(timestamp: string): Promise<RestoreCodexResult>;
  getCodexStatus(): Promise<CodexStatus>;
  setBackups(backups: CodexBackup[]): void;
  setCodexStatus(status: CodexStatus): void;
  /** The doctor's findings were about the files the restore replaced. */
  clearFindings(): void;
  openDialog(backups: CodexBackup[]): void;
  closeDialog(): void;
}

/** The "恢复" action: the list is read afresh, since backups may have come or gone since the last refresh. */
export async function openRestore(steps: RestoreSteps): Promise<void> {
  const backups = await steps.run(
    "restore",
    async () => {
      const listed = await steps.listCodexBackups();
      steps.setBackups(listed);
      if (listed.length === 0) throw new Error(NO_BACKUPS_TITLE);
      return listed;
    },
    { errorText: steps.errorText },
  );
  // Opened once the busy key has ended, so that its choices are not disabled when focus moves in.
  if (backups) steps.openDialog(backups);
}

/** Restores the chosen backup, then reads the Codex status and the list (the restore made a backup of its own). */
export async function runRestore(timestamp: string, steps: RestoreSteps): Promise<void> {
  await steps.run(
    "restore",
    async () => {
      await steps.restoreCodexBackup(timestamp);
      steps.clearFindings();
      steps.setCodexStatus(await steps.getCodexStatus());
      steps.setBackups(await steps.listCodexBackups());
      steps.setMessage(restoreDoneMessage(timestamp));
    },
    // The error line is under the dialog: close it either way.
    { errorText: steps.errorText, settle: steps.closeDialog },
  );
}
