import type { ReactNode } from "react";

/**
 * Places in the dashboard where other features' parts go; the app layer fills them.
 *
 *   bannerStrip    under the feedback line, when there are banners
 *   dialogs        runtime repair, restore, payment dialogs, announcement popup (in that order)
 *   buyRow         first action row of the home page
 *   configureRow   second action row of the home page
 *   codexCheck     "检查" button beside the status card's Codex status
 *   codexRestore   "恢复" button after it
 *   codexFindings  the doctor's findings, under the status card's head
 *   guaranteeCard  under the action rows, when the guarantee rules produce a card
 *   runtimePanel   between the guarantee card and the summary list (runtime switch builds only)
 *   ordersPanel    second panel of the account page
 *   referralPanel  third panel of the account page
 */
export interface DashboardSlots {
  bannerStrip?: ReactNode;
  dialogs?: ReactNode;
  buyRow?: ReactNode;
  configureRow?: ReactNode;
  codexCheck?: ReactNode;
  codexRestore?: ReactNode;
  codexFindings?: ReactNode;
  guaranteeCard?: ReactNode;
  runtimePanel?: ReactNode;
  ordersPanel?: ReactNode;
  referralPanel?: ReactNode;
}
