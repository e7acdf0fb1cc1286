// Which announcements show where, and which popups the customer has already dismissed.
import type { Announcement } from "../../api/types";

export const BANNER_ROTATION_MS = 5000;

export function bannersOf(announcements: readonly Announcement[]): Announcement[] {
  return announcements.filter((item) => item.placement === "banner" || item.placement === "both");
}

/** Keeps a position inside a list of `count` entries; 0 for an empty list. */
export function clampIndex(index: number, count: number): number {
  if (count <= 0) return 0;
  return Math.min(Math.max(0, Math.trunc(index) || 0), count - 1);
}

/** Moves cyclically: past the last comes the first, before the first the last. */
export function stepIndex(index: number, count: number, step: 1 | -1): number {
  if (count <= 0) return 0;
  return (((clampIndex(index, count) + step) % count) + count) % count;
}

export function bannerPositionText(index: number, count: number): string {
  return `${clampIndex(index, count) + 1}/${count}`;
}

export function levelClass(level: string | undefined): string {
  return `announcement-${level ?? ""}`;
}

// The key carries updated_at so that an edited announcement shows again.
export function dismissalKey(item: Announcement): string {
  return `cvn_desktop-popup_${item.id ?? ""}_${item.updated_at ?? ""}`;
}

export function choosePopup(announcements: readonly Announcement[], isDismissed: (key: string) => boolean): Announcement | null {
  for (const item of announcements) {
    if ((item.placement === "popup" || item.placement === "both") && !isDismissed(dismissalKey(item))) return item;
  }
  return null;
}

export function linkLabel(item: Announcement): string {
  return item.link_label ? item.link_label : "查看详情";
}

/** Local storage as the dismissal store; a store that refuses simply forgets. */
export interface DismissalStore {
  has(key: string): boolean;
  add(key: string): void;
}

export function localDismissalStore(storage: Pick<Storage, "getItem" | "setItem"> | null = safeLocalStorage()): DismissalStore {
  return {
    has(key) {
      try {
        return (storage?.getItem(key) ?? null) !== null;
      } catch {
        return false;
      }
    },
    add(key) {
      try {
        storage?.setItem(key, "1");
      } catch {
        // A refused write only means the popup comes back at the next refresh.
      }
    },
  };
}

function safeLocalStorage(): Storage | null {
  try {
    return typeof window !== "undefined" ? window.localStorage : null;
  } catch {
    return null;
  }
}
