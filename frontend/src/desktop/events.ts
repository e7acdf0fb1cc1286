// Events the native side sends into the page while a command runs (beside the command bridge, whose
// answers stay as they are): window.dispatchEvent(new CustomEvent("cvn-desktop-event", { detail: "<JSON>" })).
export const DESKTOP_EVENT = "cvn-desktop-event";

export type RuntimeProgressStep = "extract" | "copy";

/** Bytes unpacked ("extract") or copied ("copy") so far by ensure_runtime. */
export interface RuntimeProgressEvent {
  name: "runtime_progress";
  step: RuntimeProgressStep;
  done: number;
  total: number;
}

export interface DesktopEvents {
  runtime_progress: RuntimeProgressEvent;
}

const MAX_DETAIL_LENGTH = 4096;

function count(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : null;
}

function readRuntimeProgress(record: Record<string, unknown>): RuntimeProgressEvent | null {
  const done = count(record.done);
  const total = count(record.total);
  if ((record.step !== "extract" && record.step !== "copy") || done === null || total === null || total === 0) return null;
  return { name: "runtime_progress", step: record.step, done, total };
}

/** The event carried by a detail text, or null when it is not one the page knows in a shape it accepts. */
export function readDesktopEvent(detail: unknown): DesktopEvents[keyof DesktopEvents] | null {
  if (typeof detail !== "string" || detail.length > MAX_DETAIL_LENGTH) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(detail);
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return null;
  const record = parsed as Record<string, unknown>;
  return record.name === "runtime_progress" ? readRuntimeProgress(record) : null;
}

/** Calls `listener` with every well-formed event named `name`; answers the function that stops it. */
export function onDesktopEvent<N extends keyof DesktopEvents>(name: N, listener: (event: DesktopEvents[N]) => void): () => void {
  const handle = (event: Event) => {
    const read = readDesktopEvent((event as CustomEvent<unknown>).detail);
    if (read !== null && read.name === name) listener(read);
  };
  window.addEventListener(DESKTOP_EVENT, handle);
  return () => window.removeEventListener(DESKTOP_EVENT, handle);
}
