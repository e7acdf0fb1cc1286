import { LoaderCircle, Wrench } from "lucide-react";
import { useEffect, useState } from "react";
import { onDesktopEvent, type RuntimeProgressEvent } from "../../desktop/events";
import { Modal } from "../../ui/Modal";
import {
  progressPercent,
  REPAIR_DIALOG_LINES,
  REPAIR_DIALOG_NOTE,
  repairDialogCopy,
  repairDialogTitle,
  runtimeProgressLabel,
} from "./rules";

/** The latest progress event of the runtime installer while the repair is busy; null before the first. */
function useRuntimeProgress(busy: boolean): RuntimeProgressEvent | null {
  const [progress, setProgress] = useState<RuntimeProgressEvent | null>(null);
  useEffect(() => {
    if (!busy) return;
    const stop = onDesktopEvent("runtime_progress", setProgress);
    return () => {
      stop();
      setProgress(null);
    };
  }, [busy]);
  return progress;
}

interface RepairDialogProps {
  busy: boolean;
  missing: readonly string[];
  progress: string;
  onCancel(): void;
  onStart(): void;
}

export function RepairDialog({ busy, missing, progress, onCancel, onStart }: RepairDialogProps) {
  const installing = useRuntimeProgress(busy);
  return (
    <Modal className="repair-dialog" labelledBy="repair-dialog-title" onEscape={busy ? undefined : onCancel}>
      <div className="repair-dialog-icon">
        {busy ? <LoaderCircle size={22} className="spin" aria-hidden="true" /> : <Wrench size={22} aria-hidden="true" />}
      </div>
      <div>
        <div className="eyebrow">运行环境修复</div>
        <h2 id="repair-dialog-title">{repairDialogTitle(busy)}</h2>
        <p className="repair-dialog-copy">{repairDialogCopy(busy, progress, missing)}</p>
        {busy && installing ? (
          <label className="repair-progress">
            <span>{runtimeProgressLabel(installing)}</span>
            <progress max={100} value={progressPercent(installing)} />
          </label>
        ) : null}
        {busy ? null : (
          <ul className="repair-dialog-list">
            {REPAIR_DIALOG_LINES.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        )}
        <p className="repair-dialog-note">{REPAIR_DIALOG_NOTE}</p>
        <div className="repair-dialog-actions">
          <button type="button" className="ghost" disabled={busy} onClick={onCancel}>
            取消
          </button>
          <button type="button" className="primary" disabled={busy} onClick={onStart}>
            {busy ? <LoaderCircle size={18} className="spin" aria-hidden="true" /> : <Wrench size={18} aria-hidden="true" />}
            {busy ? "正在修复" : "开始修复"}
          </button>
        </div>
      </div>
    </Modal>
  );
}
