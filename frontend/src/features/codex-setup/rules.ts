// Texts of the one-click configuration and of the runtime repair dialog.
import type { CodexCheckResponse } from "../../api/types";
import type { CodexBackup } from "../../desktop/commands";
import type { RuntimeProgressEvent } from "../../desktop/events";
import { formatDateTime } from "../../lib/format";

export function codexSuccessMessage(check: CodexCheckResponse | null | undefined, formatDateTime: (value: string) => string): string {
  const egress = check?.egress_ip ? `，出口 ${check.egress_ip}` : "";
  const trial = check?.service_mode === "trial" && check.trial_expires_at ? `，试用至 ${formatDateTime(check.trial_expires_at)}` : "";
  return `Codex 配置已写入${egress}${trial}`;
}

/** The sentence appended to the success message when setup commented out a legacy `profile = …` line. */
export function legacyProfileNote(line: unknown): string {
  const text = typeof line === "string" ? line.trim() : "";
  return text === "" ? "" : `；已注释 config.toml 中 Codex 不再支持的旧版 profile 设置：${text}`;
}

export const NO_FINDINGS_TEXT = "未发现影响 Codex 的问题";

export function configureCaption(hasAccounts: boolean): string {
  return hasAccounts ? "写入 Codex 服务配置" : "需要先购买账号";
}

export interface RuntimeComponentLike {
  name?: string;
  label?: string;
  installed?: boolean;
  detail?: string;
  required_path?: string;
  bundled?: boolean;
}

export interface RuntimeStatusLike {
  ready?: boolean;
  message?: string;
  runtime_base_dir?: string;
  runtime_dir?: string;
  bin_dir?: string;
  bundle_available?: boolean;
  components?: RuntimeComponentLike[];
}

export const ALL_COMPONENTS_TEXT = "Node.js、Git、Codex 主程序";

export function missingLabels(status: RuntimeStatusLike | null | undefined): string[] {
  return (status?.components ?? [])
    .filter((component) => component.installed === false)
    .map((component) => component.label ?? component.name ?? "");
}

function joinOr(labels: readonly string[], fallback: string): string {
  return labels.length > 0 ? labels.join("、") : fallback;
}

export const REPAIR_PROGRESS_CHECKING = "正在检查本机运行环境...";
export const REPAIR_PROGRESS_CONFIRMING = "正在确认 Node.js、Git、Codex 主程序状态...";
export const REPAIR_ALREADY_READY = "本机运行环境已就绪，无需修复。";

export function repairInstallingProgress(missing: readonly string[]): string {
  return `正在配置 ${joinOr(missing, ALL_COMPONENTS_TEXT)}，请保持客户端打开。`;
}

export function repairDoneMessage(missing: readonly string[]): string {
  return `本机运行环境已修复：${joinOr(missing, "缺失组件")} 已就绪`;
}

export function repairDialogTitle(busy: boolean): string {
  return busy ? "正在配置运行环境" : "即将为你配置运行环境";
}

export function repairDialogCopy(busy: boolean, progress: string, missing: readonly string[]): string {
  if (busy) return progress || "正在配置 Node.js、Git 和 Codex 主程序，请保持客户端打开。";
  return `接下来会为你安装或修复 ${joinOr(missing, ALL_COMPONENTS_TEXT)}。这些组件会放在 Corvane 的本地目录中，不会修改你的项目文件。`;
}

export const REPAIR_DIALOG_LINES = [
  "Node.js：Codex 运行所需环境",
  "Git：部分 Codex 工作流会使用",
  "Codex 主程序：客户端会自动配置",
] as const;

export const REPAIR_DIALOG_NOTE = "修复过程中不会弹出黑色命令行窗口；如果 Windows 弹出权限或安全提示，请确认来源为 Corvane 后再继续。";

export const NO_BACKUPS_TITLE = "还没有可恢复的备份";

/**
 * A backup stamp (YYYYMMDDHHMMSS, UTC: the native side names backups by the UTC clock) as the page's
 * local date and time; a stamp that names no real moment is shown as it is.
 */
export function formatBackupTime(stamp: string): string {
  const match = /^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})$/.exec(stamp);
  if (!match) return stamp;
  const [year, month, day, hour, minute, second] = match.slice(1).map(Number);
  const date = new Date(Date.UTC(year, month - 1, day, hour, minute, second));
  const same =
    date.getUTCFullYear() === year &&
    date.getUTCMonth() === month - 1 &&
    date.getUTCDate() === day &&
    date.getUTCHours() === hour &&
    date.getUTCMinutes() === minute &&
    date.getUTCSeconds() === second;
  if (!same) return stamp;
  return formatDateTime(date.toISOString());
}

export function backupLabel(backup: CodexBackup): string {
  const provider = backup.model_provider ? backup.model_provider : "未配置";
  const login = backup.has_chatgpt_login ? " · 含 ChatGPT 登录" : "";
  return `${formatBackupTime(backup.timestamp)} · ${provider}${login}`;
}

export function restoreDoneMessage(stamp: string): string {
  return `已恢复 ${formatBackupTime(stamp)} 的 Codex 配置`;
}

/** Whole percent of the bytes done, never past 100 (the native side may count a file twice on retry). */
export function progressPercent(progress: Pick<RuntimeProgressEvent, "done" | "total">): number {
  return Math.min(100, Math.floor((progress.done * 100) / progress.total));
}

export function runtimeProgressLabel(progress: RuntimeProgressEvent): string {
  return `${progress.step === "extract" ? "正在解压" : "正在复制"} ${progressPercent(progress)}%`;
}
