// Banner rotation and popup choice. The banner position lives in the store so that it survives
// sign-out; the popup is dashboard data and is chosen again whenever the list or the number of
// banners changes.
import { useEffect, useMemo } from "react";
import type { Announcement } from "../../api/types";
import { useAppState, useStoreApi } from "../../store";
import { BANNER_ROTATION_MS, bannersOf, choosePopup, clampIndex, dismissalKey, localDismissalStore, stepIndex, type DismissalStore } from "./rules";

const selectAnnouncements = (state: { dashboard: { announcements: Announcement[] } }) => state.dashboard.announcements;

export function useBanners() {
  const store = useStoreApi();
  const announcements = useAppState(selectAnnouncements);
  const index = useAppState((state) => state.bannerIndex);
  const banners = useMemo(() => bannersOf(announcements), [announcements]);
  const count = banners.length;
  const step = useMemo(
    () => (by: 1 | -1) => store.dispatch({ type: "bannerIndex", update: (previous) => stepIndex(previous, count, by) }),
    [store, count],
  );
  // The timer starts over when the number of banners changes; manual moves leave it alone.
  useEffect(() => {
    if (count <= 1) return;
    const timer = window.setInterval(() => step(1), BANNER_ROTATION_MS);
    return () => window.clearInterval(timer);
  }, [count, step]);
  return {
    banners,
    index: clampIndex(index, count),
    previous: () => step(-1),
    next: () => step(1),
  };
}

/** Chooses the popup; answers the dismissal of the shown one. */
export function usePopupChoice(dismissals: DismissalStore = defaultDismissals) {
  const store = useStoreApi();
  const announcements = useAppState(selectAnnouncements);
  const bannerCount = useMemo(() => bannersOf(announcements).length, [announcements]);
  useEffect(() => {
    const popup = choosePopup(announcements, dismissals.has);
    store.dispatch({ type: "dashboard", update: (data) => ({ ...data, popup }) });
    store.dispatch({ type: "bannerIndex", update: (previous) => clampIndex(previous, bannerCount) });
  }, [store, announcements, bannerCount, dismissals]);

  return (popup: Announcement) => {
    dismissals.add(dismissalKey(popup));
    store.dispatch({ type: "dashboard", update: (data) => ({ ...data, popup: null }) });
  };
}

const defaultDismissals = localDismissalStore();
