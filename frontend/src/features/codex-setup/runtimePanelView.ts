import type { RuntimeStatus } from "../../desktop/commands";
import { missingLabels } from "./rules";

export interface RuntimePanelView {
  ready: boolean;
  summary: string;
  path: string;
  items: Array<{ label: string; installed: boolean; detail: string }>;
}

const DEFAULT_COMPONENTS = ["Node.js", "Git", "Codex CLI"];

export function runtimePanelView(status: RuntimeStatus | null): RuntimePanelView {
  if (!status) {
    return {
      ready: false,
      summary: "正在读取本机运行环境…",
      path: "-",
      items: DEFAULT_COMPONENTS.map((label) => ({ label, installed: false, detail: "" })),
    };
  }
  const ready = status.ready === true;
  const missing = missingLabels(status);
  const path = [status.runtime_dir, status.runtime_base_dir].find((value) => typeof value === "string" && value !== "") as string | undefined;
  return {
    ready,
    summary: ready
      ? "Node.js、Git 和 Codex 主程序均已就绪"
      : `缺少 ${missing.length > 0 ? missing.join("、") : "运行组件"}，修复后即可写入配置`,
    path: path ?? "-",
    items: (status.components ?? []).map((component) => ({
      label: component.label ?? component.name ?? "",
      installed: component.installed === true,
      detail: component.detail ?? "",
    })),
  };
}
