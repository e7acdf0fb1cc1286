import { useEffect } from "react";

/** Counts a positive value down by one a second after each change; one tick pending at a time. */
export function useCooldown(value: number, setValue: (update: (previous: number) => number) => void): void {
  useEffect(() => {
    if (value <= 0) return undefined;
    const timer = window.setTimeout(() => setValue((previous) => Math.max(0, previous - 1)), 1000);
    return () => window.clearTimeout(timer);
  }, [value, setValue]);
}
