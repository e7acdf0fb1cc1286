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

export async function applyCodexConfig(apiBase: string, accessToken: string, skipRuntime: boolean): Promise<unknown> {
  return invokeCommand("apply_codex_config", { apiBase, accessToken, skipRuntime });
}

export async function ensureRuntime(): Promise<unknown> {
  return invokeCommand("ensure_runtime");
}
