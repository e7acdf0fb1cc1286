import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Session } from "../api/types";
import { SILENT_REFRESH_INTERVAL_MS, useSilentRefreshTimer } from "./useSilentRefreshTimer";

function Timer({ session, onTick }: { session: Session | null; onTick: () => void }) {
  useSilentRefreshTimer(session, onTick);
  return null;
}

const session = (token: string, base = "https://api.example.test"): Session => ({ api_base: base, access_token: token });

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("silent refresh timer", () => {
  it("ticks every 180 000 ms while signed in and stops at sign-out", () => {
    const tick = vi.fn();
    const view = render(<Timer session={session("a")} onTick={tick} />);
    act(() => vi.advanceTimersByTime(SILENT_REFRESH_INTERVAL_MS - 1));
    expect(tick).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(tick).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(SILENT_REFRESH_INTERVAL_MS));
    expect(tick).toHaveBeenCalledTimes(2);
    view.rerender(<Timer session={null} onTick={tick} />);
    act(() => vi.advanceTimersByTime(SILENT_REFRESH_INTERVAL_MS * 3));
    expect(tick).toHaveBeenCalledTimes(2);
    expect(SILENT_REFRESH_INTERVAL_MS).toBe(180_000);
  });

  it.each([
    ["a new access token", session("b")],
    ["a new API base", session("a", "https://other.example.test")],
  ])("starts the period over on %s", (_name, next) => {
    const tick = vi.fn();
    const view = render(<Timer session={session("a")} onTick={tick} />);
    act(() => vi.advanceTimersByTime(100_000));
    view.rerender(<Timer session={next} onTick={tick} />);
    act(() => vi.advanceTimersByTime(179_999));
    expect(tick).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(tick).toHaveBeenCalledTimes(1);
  });

  it("keeps its period when only other fields or the callback change", () => {
    const first = vi.fn();
    const second = vi.fn();
    const view = render(<Timer session={session("a")} onTick={first} />);
    act(() => vi.advanceTimersByTime(100_000));
    view.rerender(<Timer session={{ ...session("a"), email: "x@y.z" }} onTick={second} />);
    act(() => vi.advanceTimersByTime(80_000));
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });
});
