// Build-time API base and release channel, resolved once for the whole page.

// Development endpoints of earlier builds; a build still configured with one of them talks to the default service instead.
export const LEGACY_API_BASES: readonly string[] = [
  "http://203.0.113.40:4000",
  "http://203.0.113.40:3000",
  "http://127.0.0.1:4000",
  "http://localhost:4000",
];

export function normaliseApiBase(value: string): string {
  return value.trim().replace(/\/+$/, "");
}

export function resolveApiBase(configured: string, defaultBase: string): string {
  const base = normaliseApiBase(configured);
  if (LEGACY_API_BASES.includes(base)) return normaliseApiBase(defaultBase);
  return base;
}

export type ReleaseChannel = "prod" | "gray";

export function resolveReleaseChannel(configured: string | undefined | null): ReleaseChannel {
  return (configured ?? "").trim().toLowerCase() === "gray" ? "gray" : "prod";
}

export const API_BASE: string = resolveApiBase(__CVN_API_BASE__, __CVN_DEFAULT_API_BASE__);
export const RELEASE_CHANNEL: ReleaseChannel = resolveReleaseChannel(__CVN_RELEASE_CHANNEL__);
export const RUNTIME_SWITCH: boolean = __CVN_RUNTIME_SWITCH__ === true;
