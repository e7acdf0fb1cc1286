import { LoaderCircle, Wrench } from "lucide-react";
import type { RuntimeStatus } from "../../desktop/commands";
import { runtimePanelView } from "./runtimePanelView";

interface RuntimePanelProps {
  status: RuntimeStatus | null;
  busy: string;
  onRepair(): void;
  onChooseDir(): void;
  onResetDir(): void;
}

/** Home-page panel of builds with the runtime switch on: what is installed and where. */
export function RuntimePanel({ status, busy, onRepair, onChooseDir, onResetDir }: RuntimePanelProps) {
  const view = runtimePanelView(status);
  const working = busy === "runtime";
  return (
    <section className={view.ready ? "runtime-panel" : "runtime-panel warning"} aria-label="本机运行环境">
      <div className="runtime-head">
        <div className="runtime-title">
          <strong>本机运行环境</strong>
          <span>{view.summary}</span>
        </div>
        <button type="button" className="mini-button repair-button" disabled={working} onClick={onRepair}>
          {working ? <LoaderCircle size={14} className="spin" aria-hidden="true" /> : <Wrench size={14} aria-hidden="true" />}
          {view.ready ? "重新检查" : "修复运行环境"}
        </button>
      </div>
      <div className="runtime-path-card">
        <span>安装目录</span>
        <code title={view.path}>{view.path}</code>
        <div className="runtime-path-actions">
          <button type="button" className="mini-button" disabled={working} onClick={onChooseDir}>
            更改目录
          </button>
          <button type="button" className="mini-button" disabled={working} onClick={onResetDir}>
            恢复默认
          </button>
        </div>
      </div>
      <div className="runtime-grid">
        {view.items.map((item) => (
          <div className="runtime-item" key={item.label} title={item.detail}>
            <span className={item.installed ? "runtime-check ok" : "runtime-check"} aria-hidden="true" />
            <span>{item.label}</span>
          </div>
        ))}
      </div>
    </section>
  );
}
