import { History, LoaderCircle } from "lucide-react";
import { useState, type FormEvent } from "react";
import type { CodexBackup } from "../../desktop/commands";
import { Modal } from "../../ui/Modal";
import { backupLabel, NO_BACKUPS_TITLE } from "./rules";

/** The "恢复" button beside the Codex status; without backups it stays disabled and says why. */
export function RestoreButton({ backups, busy, onOpen }: { backups: CodexBackup[] | null; busy: string; onOpen(): void }) {
  const none = backups !== null && backups.length === 0;
  return (
    <button
      type="button"
      className="mini-button codex-restore-button"
      title={none ? NO_BACKUPS_TITLE : "恢复以前的 Codex 配置"}
      disabled={none || busy === "restore"}
      onClick={onOpen}
    >
      {busy === "restore" ? <LoaderCircle size={14} className="spin" aria-hidden="true" /> : <History size={14} aria-hidden="true" />}
      恢复
    </button>
  );
}

interface RestoreDialogProps {
  backups: CodexBackup[];
  busy: boolean;
  onCancel(): void;
  onRestore(timestamp: string): void;
}

export function RestoreDialog({ backups, busy, onCancel, onRestore }: RestoreDialogProps) {
  const [chosen, setChosen] = useState("");
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (chosen !== "" && !busy) onRestore(chosen);
  };
  return (
    <Modal className="restore-dialog" labelledBy="restore-dialog-title" onEscape={busy ? undefined : onCancel}>
      <div className="eyebrow">Codex 配置</div>
      <h2 id="restore-dialog-title">恢复以前的 Codex 配置</h2>
      <p className="restore-dialog-copy">
        选择一个备份，恢复当时的 config.toml 和 auth.json。恢复前会先备份现在的文件，之后也可以再恢复回来。
      </p>
      <form onSubmit={submit}>
        <fieldset className="restore-options" disabled={busy}>
          <legend className="visually-hidden">可恢复的备份</legend>
          {backups.map((backup) => (
            <label key={backup.timestamp} className={chosen === backup.timestamp ? "restore-option chosen" : "restore-option"}>
              <input
                type="radio"
                name="codex-backup"
                value={backup.timestamp}
                checked={chosen === backup.timestamp}
                onChange={() => setChosen(backup.timestamp)}
              />
              <span>{backupLabel(backup)}</span>
            </label>
          ))}
        </fieldset>
        <div className="restore-dialog-actions">
          <button type="button" className="ghost" disabled={busy} onClick={onCancel}>
            取消
          </button>
          <button type="submit" className="primary" disabled={busy || chosen === ""}>
            {busy ? <LoaderCircle size={18} className="spin" aria-hidden="true" /> : <History size={18} aria-hidden="true" />}
            {busy ? "正在恢复" : "恢复所选备份"}
          </button>
        </div>
      </form>
    </Modal>
  );
}
