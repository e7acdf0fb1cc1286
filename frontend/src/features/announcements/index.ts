export { BannerStrip } from "./BannerStrip";
export { PopupDialog } from "./PopupDialog";
export { useBanners, usePopupChoice } from "./useAnnouncements";
