export { Dashboard } from "./Dashboard";
export type { DashboardSlots } from "./slots";
