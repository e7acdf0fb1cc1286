export { ConfigureRow } from "./ConfigureRow";
export { RepairDialog } from "./RepairDialog";
export { RuntimePanel } from "./RuntimePanel";
export { missingLabels } from "./rules";
export { withRuntimeStep } from "./runtimeStep";
export { useCodexSetup, type CodexSetup } from "./useCodexSetup";
