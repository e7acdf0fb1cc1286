import { afterEach, describe, expect, it, vi } from "vitest";
import { DESKTOP_EVENT, onDesktopEvent } from "./events";

const send = (detail: unknown) => window.dispatchEvent(new CustomEvent(DESKTOP_EVENT, { detail }));
const stops: Array<() => void> = [];
afterEach(() => stops.splice(0).forEach((stop) => stop()));

describe("desktop events", () => {
  it("hands well-formed progress to the listener and ignores everything else", () => {
    const listener = vi.fn();
    stops.push(onDesktopEvent("runtime_progress", listener));
    const malformed: unknown[] = [
      "{not json",
      JSON.stringify({ name: "runtime_progress", step: "download", done: 1, total: 2 }),
      JSON.stringify({ name: "runtime_progress", step: "copy", done: -1, total: 2 }),
      JSON.stringify({ name: "runtime_progress", step: "copy", done: 1, total: 0 }),
      JSON.stringify({ name: "runtime_progress", step: "copy", done: "1", total: 2 }),
      JSON.stringify({ name: "other", step: "copy", done: 1, total: 2 }),
      JSON.stringify([1, 2]),
      "null",
      { name: "runtime_progress", step: "copy", done: 1, total: 2 },
      JSON.stringify({ name: "runtime_progress", step: "copy", done: 1, total: 2, pad: "x".repeat(5000) }),
    ];
    for (const detail of malformed) send(detail);
    expect(listener).not.toHaveBeenCalled();
    send(JSON.stringify({ name: "runtime_progress", step: "extract", done: 42, total: 100, extra: true }));
    expect(listener).toHaveBeenCalledWith({ name: "runtime_progress", step: "extract", done: 42, total: 100 });
  });

  it("stops when unsubscribed", () => {
    const listener = vi.fn();
    const stop = onDesktopEvent("runtime_progress", listener);
    stop();
    send(JSON.stringify({ name: "runtime_progress", step: "copy", done: 1, total: 2 }));
    expect(listener).not.toHaveBeenCalled();
  });
});
