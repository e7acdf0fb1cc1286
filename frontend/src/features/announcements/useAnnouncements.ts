// Banner rotation and popup choice. The banner position is kept by the main view; the popup is
// dashboard data and is chosen again whenever the list or the number of banners changes.
import { useEffect, useMemo, useRef } from "react";
import type { Announcement } from "../../api/types";
import { BANNER_ROTATION_MS, bannersOf, choosePopup, clampIndex, dismissalKey, localDismissalStore, stepIndex, type DismissalStore } from "./rules";

export function useBanners(
  announcements: readonly Announcement[],
  index: number,
  setIndex: (update: (previous: number) => number) => void,
) {
  const banners = useMemo(() => bannersOf(announcements), [announcements]);
  const count = banners.length;
  // The timer starts over when the number of banners changes; manual moves leave it alone.
  useEffect(() => {
    if (count <= 1) return;
    const timer = window.setInterval(() => setIndex((previous) => stepIndex(previous, count, 1)), BANNER_ROTATION_MS);
    return () => window.clearInterval(timer);
  }, [count, setIndex]);
  return {
    banners,
    index: clampIndex(index, count),
    previous: () => setIndex((previous) => stepIndex(previous, count, -1)),
    next: () => setIndex((previous) => stepIndex(previous, count, 1)),
  };
}

export function usePopupChoice(
  announcements: readonly Announcement[],
  setPopup: (popup: Announcement | null) => void,
  setBannerIndex: (update: (previous: number) => number) => void,
  store: DismissalStore = defaultStore,
) {
  const bannerCount = useMemo(() => bannersOf(announcements).length, [announcements]);
  const setPopupRef = useRef(setPopup);
  setPopupRef.current = setPopup;
  useEffect(() => {
    setPopupRef.current(choosePopup(announcements, store.has));
    setBannerIndex((previous) => clampIndex(previous, bannerCount));
  }, [announcements, bannerCount, setBannerIndex, store]);

  return (popup: Announcement) => {
    store.add(dismissalKey(popup));
    setPopupRef.current(null);
  };
}

const defaultStore = localDismissalStore();
