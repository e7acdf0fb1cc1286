import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Order } from "../../api/types";
import { startOrderWatcher, WATCH_INTERVAL_MS, type WatcherEnv } from "./orderWatcher";

// A controllable order read: each call returns a promise the test settles by hand.
function scriptedReads() {
  const pending: Array<{ resolve: (order: Order) => void; reject: (error: unknown) => void }> = [];
  return {
    pending,
    fetchOrder: vi.fn(() => new Promise<Order>((resolve, reject) => pending.push({ resolve, reject }))),
    async settle(order: Order) {
      pending.shift()!.resolve(order);
      await vi.advanceTimersByTimeAsync(0);
    },
    async fail(error: unknown) {
      pending.shift()!.reject(error);
      await vi.advanceTimersByTimeAsync(0);
    },
  };
}

function harness() {
  const reads = scriptedReads();
  let wake: () => void = () => {};
  let subscribed = 0;
  const env: WatcherEnv = {
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    onWake(callback) {
      wake = callback;
      subscribed += 1;
      return () => {
        subscribed -= 1;
      };
    },
  };
  const callbacks = {
    fetchOrder: reads.fetchOrder,
    applyOrder: vi.fn(),
    onCompleted: vi.fn(),
    onFailed: vi.fn(),
    onReadError: vi.fn(),
  };
  const stop = startOrderWatcher(callbacks, env);
  return { reads, callbacks, stop, wake: () => wake(), subscribed: () => subscribed };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("order watcher", () => {
  it("reads at once, then 3000 ms after each read ends", async () => {
    const h = harness();
    expect(h.reads.fetchOrder).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.reads.fetchOrder).toHaveBeenCalledTimes(1); // still reading: no second read
    await h.reads.settle({ id: 1, status: "pending" });
    expect(h.callbacks.applyOrder).toHaveBeenCalledWith({ id: 1, status: "pending" });
    await vi.advanceTimersByTimeAsync(WATCH_INTERVAL_MS - 1);
    expect(h.reads.fetchOrder).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.reads.fetchOrder).toHaveBeenCalledTimes(2);
    h.stop();
  });

  it("a wake-up reads at once and replaces the scheduled read", async () => {
    const h = harness();
    await h.reads.settle({ id: 1, status: "pending" });
    await vi.advanceTimersByTimeAsync(1000);
    h.wake();
    expect(h.reads.fetchOrder).toHaveBeenCalledTimes(2);
    await h.reads.settle({ id: 1, status: "pending" });
    // The old schedule (due at 3000 ms) is gone; the next read is 3000 ms after this one.
    await vi.advanceTimersByTimeAsync(2500);
    expect(h.reads.fetchOrder).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(500);
    expect(h.reads.fetchOrder).toHaveBeenCalledTimes(3);
    h.stop();
  });

  it("wake-ups during a read are absorbed", async () => {
    const h = harness();
    h.wake();
    h.wake();
    expect(h.reads.fetchOrder).toHaveBeenCalledTimes(1);
    await h.reads.settle({ id: 1, status: "pending" });
    await vi.advanceTimersByTimeAsync(WATCH_INTERVAL_MS);
    expect(h.reads.fetchOrder).toHaveBeenCalledTimes(2);
    h.stop();
  });

  it.each([
    ["completed", "onCompleted"],
    ["failed", "onFailed"],
  ] as const)("%s ends the run and unsubscribes", async (status, callback) => {
    const h = harness();
    await h.reads.settle({ id: 1, status });
    expect(h.callbacks[callback]).toHaveBeenCalledWith({ id: 1, status });
    expect(h.subscribed()).toBe(0);
    h.wake();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(h.reads.fetchOrder).toHaveBeenCalledTimes(1);
  });

  it("a failed read reports and keeps polling", async () => {
    const h = harness();
    await h.reads.fail(new Error("HTTP 502"));
    expect(h.callbacks.onReadError).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(WATCH_INTERVAL_MS);
    expect(h.reads.fetchOrder).toHaveBeenCalledTimes(2);
    h.stop();
  });

  it("a stopped run ignores the read still under way and schedules nothing", async () => {
    const h = harness();
    h.stop();
    expect(h.subscribed()).toBe(0);
    await h.reads.settle({ id: 1, status: "completed" });
    expect(h.callbacks.applyOrder).not.toHaveBeenCalled();
    expect(h.callbacks.onCompleted).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(h.reads.fetchOrder).toHaveBeenCalledTimes(1);
  });

  it("a stopped run ignores a failing read too", async () => {
    const h = harness();
    h.stop();
    await h.reads.fail(new Error("offline"));
    expect(h.callbacks.onReadError).not.toHaveBeenCalled();
  });
});
