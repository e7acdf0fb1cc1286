// Build-time settings shared with the native build: one JSON file at the repository root,
// with CVN_API_BASE in the environment overriding the API base for both sides.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

export interface BuildConfig {
  apiBase: string;
  /** The value of corvane.config.json alone: the base that legacy development endpoints are rewritten to. */
  defaultApiBase: string;
  releaseChannel: string;
  runtimeSwitch: boolean;
}

export function readBuildConfig(env: NodeJS.ProcessEnv = process.env): BuildConfig {
  const file = fileURLToPath(new URL("../corvane.config.json", import.meta.url));
  const raw = JSON.parse(readFileSync(file, "utf8")) as Partial<BuildConfig>;
  const override = env.CVN_API_BASE;
  return {
    apiBase: override !== undefined && override !== "" ? override : String(raw.apiBase ?? ""),
    defaultApiBase: String(raw.apiBase ?? ""),
    releaseChannel: String(env.CVN_RELEASE_CHANNEL ?? raw.releaseChannel ?? "prod"),
    runtimeSwitch: env.CVN_RUNTIME_SWITCH !== undefined ? env.CVN_RUNTIME_SWITCH === "1" : raw.runtimeSwitch === true,
  };
}
