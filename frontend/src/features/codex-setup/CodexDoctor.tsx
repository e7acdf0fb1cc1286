import { CircleAlert, LoaderCircle, Stethoscope, TriangleAlert } from "lucide-react";
import type { CodexFinding } from "../../desktop/commands";
import { NO_FINDINGS_TEXT } from "./rules";

export function CodexCheckButton({ running, onCheck }: { running: boolean; onCheck(): void }) {
  return (
    <button type="button" className="mini-button codex-check-button" title="检查 Codex 配置" disabled={running} onClick={onCheck}>
      {running ? (
        <LoaderCircle size={14} className="spin" aria-hidden="true" />
      ) : (
        <Stethoscope size={14} aria-hidden="true" />
      )}
      检查
    </button>
  );
}

const LEVEL_WORD = { error: "错误", warning: "提醒" } as const;

/** Nothing before the first run; the live region reads the new answer out after each run. */
export function CodexFindings({ findings }: { findings: CodexFinding[] | null }) {
  return (
    <div className="codex-doctor" aria-live="polite">
      {findings === null ? null : findings.length === 0 ? (
        <p className="codex-doctor-clear">{NO_FINDINGS_TEXT}</p>
      ) : (
        <ul className="codex-findings" aria-label="Codex 检查结果">
          {findings.map((finding, index) => (
            <li key={`${finding.code}-${index}`} className={`codex-finding ${finding.level}`}>
              {finding.level === "warning" ? (
                <TriangleAlert size={16} aria-hidden="true" />
              ) : (
                <CircleAlert size={16} aria-hidden="true" />
              )}
              <div>
                <span className="visually-hidden">{LEVEL_WORD[finding.level]}：</span>
                <strong>{finding.message}</strong>
                {finding.detail !== "" ? <span className="codex-finding-detail">{finding.detail}</span> : null}
              </div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
