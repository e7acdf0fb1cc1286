export * from "./dashboard";
export * from "./hooks";
export * from "./state";
export * from "./store";
