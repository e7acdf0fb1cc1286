export { CodexCheckButton, CodexFindings } from "./CodexDoctor";
export { ConfigureRow } from "./ConfigureRow";
export { RepairDialog } from "./RepairDialog";
export { RestoreButton, RestoreDialog } from "./RestoreDialog";
export { RuntimePanel } from "./RuntimePanel";
export { missingLabels } from "./rules";
export { useCodexSetup, type CodexDoctor, type CodexSetup } from "./useCodexSetup";
