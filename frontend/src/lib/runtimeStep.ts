// With the runtime switch on, the home page's steps gain a runtime step after "购买账号":
// Codex cannot run before Node.js, Git and the Codex CLI are there.
import type { FlowStepView } from "./dashboard";

export function withRuntimeStep(steps: readonly FlowStepView[], hasAccounts: boolean, runtimeReady: boolean): FlowStepView[] {
  const [buy, ...rest] = steps;
  if (!buy) return [...steps];
  const runtime: FlowStepView = {
    number: 2,
    label: "运行环境",
    caption: "安装 Node.js 等组件",
    active: hasAccounts && !runtimeReady,
    done: runtimeReady,
  };
  const later = rest.map((step) => ({
    ...step,
    number: step.number + 1,
    // Configuration waits for the runtime.
    active: step.active && runtimeReady,
  }));
  return [buy, runtime, ...later];
}
