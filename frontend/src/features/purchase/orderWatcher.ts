// Watches one unpaid order until it completes or fails: a read at once, then one read 3000 ms
// after each read ends, never two at a time, and an immediate read when the window gets focus or
// becomes visible again (the customer has usually just paid in the browser).
import type { Order } from "../../api/types";

export const WATCH_INTERVAL_MS = 3000;

export interface WatcherEnv {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  /** Subscribes the wake-up to focus and visibility; answers the unsubscribe. */
  onWake(wake: () => void): () => void;
}

export interface WatcherCallbacks {
  /** Reads the order from the service; nothing is applied yet. */
  fetchOrder(): Promise<Order>;
  /** Applies a read (orders list, payment record); not called once the run is stopped. */
  applyOrder(order: Order): void;
  onCompleted(order: Order): void;
  onFailed(order: Order): void;
  onReadError(error: unknown): void;
}

export function browserWatcherEnv(): WatcherEnv {
  return {
    setTimeout: (callback, ms) => window.setTimeout(callback, ms),
    clearTimeout: (handle) => window.clearTimeout(handle as number),
    onWake(wake) {
      const onVisibility = () => {
        if (document.visibilityState !== "hidden") wake();
      };
      window.addEventListener("focus", wake);
      document.addEventListener("visibilitychange", onVisibility);
      return () => {
        window.removeEventListener("focus", wake);
        document.removeEventListener("visibilitychange", onVisibility);
      };
    },
  };
}

/** Starts a run; answers its stop function. */
export function startOrderWatcher(callbacks: WatcherCallbacks, env: WatcherEnv = browserWatcherEnv()): () => void {
  let stopped = false;
  let done = false;
  let reading = false;
  let timer: unknown = null;

  const cancelTimer = () => {
    if (timer !== null) env.clearTimeout(timer);
    timer = null;
  };

  const finish = () => {
    done = true;
    cancelTimer();
    unsubscribe();
  };

  const poll = async () => {
    if (stopped || done || reading) return;
    cancelTimer();
    reading = true;
    try {
      const order = await callbacks.fetchOrder();
      if (stopped) return;
      callbacks.applyOrder(order);
      if (order.status === "completed") {
        finish();
        callbacks.onCompleted(order);
      } else if (order.status === "failed") {
        finish();
        callbacks.onFailed(order);
      }
    } catch (error) {
      if (!stopped) callbacks.onReadError(error);
    } finally {
      reading = false;
      if (!stopped && !done) timer = env.setTimeout(() => void poll(), WATCH_INTERVAL_MS);
    }
  };

  // A wake-up during a read is absorbed: that read schedules the next one.
  const unsubscribe = env.onWake(() => void poll());
  void poll();

  return () => {
    stopped = true;
    cancelTimer();
    unsubscribe();
  };
}
