// Typed helpers for the commands the interface calls.
import type { Session } from "../api/types";
import { saveSessionArgs } from "../lib/session";
import { invokeCommand } from "./bridge";

export interface CodexStatus {
  config_path?: string;
  exists?: boolean;
  configured?: boolean;
  provider?: string;
  [key: string]: unknown;
}

export interface RuntimeComponentStatus {
  name?: string;
  label?: string;
  installed?: boolean;
  bundled?: boolean;
  required_path?: string;
  detail?: string;
}

export interface RuntimeStatus {
  ready?: boolean;
  components?: RuntimeComponentStatus[];
  message?: string;
  [key: string]: unknown;
}

/** What one-click setup wrote; `legacy_profile_line` is a top-level `profile = …` line it commented out. */
export interface ApplyCodexResult {
  config_path: string;
  backup_path: string;
  env_key: string;
  base_url: string;
  legacy_profile_line: string | null;
}

export type CodexFindingLevel = "error" | "warning";

/** One problem the Codex doctor found: `message` says what to do, `detail` names the file, key or variable. */
export interface CodexFinding {
  code: string;
  level: CodexFindingLevel;
  message: string;
  detail: string;
}

export const UNREADABLE_FINDINGS_TEXT = "Codex 检查结果无法识别";

const MAX_FINDINGS = 50;

function findingText(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/**
 * The doctor's answer as findings. Anything but a list is refused rather than shown as "nothing found";
 * an unknown level counts as an error so that it is not played down.
 */
export function readCodexFindings(raw: unknown): CodexFinding[] {
  if (!Array.isArray(raw)) throw new Error(UNREADABLE_FINDINGS_TEXT);
  return raw
    .filter((entry): entry is Record<string, unknown> => typeof entry === "object" && entry !== null)
    .slice(0, MAX_FINDINGS)
    .map((entry) => ({
      code: findingText(entry.code),
      level: entry.level === "warning" ? "warning" : "error",
      message: findingText(entry.message),
      detail: findingText(entry.detail),
    }));
}

/** One backup time of the Codex home: either half may be missing (null path). */
export interface CodexBackup {
  /** Local time of the backup, YYYYMMDDHHMMSS as in the backup file names. */
  timestamp: string;
  config_path: string | null;
  auth_path: string | null;
  /** The provider that backup's config selects; null when it selects none or does not parse. */
  model_provider: string | null;
  has_chatgpt_login: boolean;
}

/** What a restore replaced, and the time of the backup it made of the files it replaced. */
export interface RestoreCodexResult {
  config_path: string;
  auth_path: string;
  backup_timestamp: string;
}

export const UNREADABLE_BACKUPS_TEXT = "Codex 备份列表无法识别";
const MAX_BACKUPS = 200;
const BACKUP_STAMP = /^\d{14}$/;

function pathOrNull(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/** The backup list, newest first; entries without a backup stamp are left out, anything but a list is refused. */
export function readCodexBackups(raw: unknown): CodexBackup[] {
  if (!Array.isArray(raw)) throw new Error(UNREADABLE_BACKUPS_TEXT);
  return raw
    .filter((entry): entry is Record<string, unknown> => typeof entry === "object" && entry !== null)
    .filter((entry) => typeof entry.timestamp === "string" && BACKUP_STAMP.test(entry.timestamp))
    .slice(0, MAX_BACKUPS)
    .map((entry) => ({
      timestamp: entry.timestamp as string,
      config_path: pathOrNull(entry.config_path),
      auth_path: pathOrNull(entry.auth_path),
      model_provider: pathOrNull(entry.model_provider),
      has_chatgpt_login: entry.has_chatgpt_login === true,
    }))
    .sort((a, b) => (a.timestamp < b.timestamp ? 1 : a.timestamp > b.timestamp ? -1 : 0));
}

export function loadSession(): Promise<unknown> {
  return invokeCommand("load_session");
}

export async function saveSession(session: Session): Promise<void> {
  await invokeCommand("save_session", saveSessionArgs(session));
}

export async function clearSession(): Promise<void> {
  await invokeCommand("clear_session");
}

export function getCodexStatus(): Promise<CodexStatus> {
  return invokeCommand<CodexStatus>("get_codex_status");
}

export function getRuntimeStatus(): Promise<RuntimeStatus> {
  return invokeCommand<RuntimeStatus>("get_runtime_status");
}

export function applyCodexConfig(apiBase: string, accessToken: string, skipRuntime: boolean): Promise<ApplyCodexResult> {
  return invokeCommand<ApplyCodexResult>("apply_codex_config", { apiBase, accessToken, skipRuntime });
}

export async function diagnoseCodex(): Promise<CodexFinding[]> {
  return readCodexFindings(await invokeCommand("diagnose_codex"));
}

export async function ensureRuntime(): Promise<unknown> {
  return invokeCommand("ensure_runtime");
}

export async function listCodexBackups(): Promise<CodexBackup[]> {
  return readCodexBackups(await invokeCommand("list_codex_backups"));
}

export function restoreCodexBackup(timestamp: string): Promise<RestoreCodexResult> {
  return invokeCommand<RestoreCodexResult>("restore_codex_backup", { timestamp });
}
