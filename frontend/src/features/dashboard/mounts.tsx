import type { FlowHost } from "../purchase/host";

// Places in the dashboard where the purchase, Codex setup, guarantee and announcement flows go.
// Each mount renders nothing until its flow is wired in here; flows read and change dashboard state
// through useDashboard() (./context) and keep state that must survive sign-out with useKeptState().
//
//   BannerStripMount    under the feedback line, when there are banners
//   DialogsMount        runtime repair dialog, payment dialog, announcement popup (in that order)
//   BuyRowMount         first action row of the home page
//   ConfigureRowMount   second action row of the home page
//   GuaranteeCardMount  under the action rows, when the guarantee rules produce a card
//   RuntimePanelMount   between the guarantee card and the summary list (runtime switch builds only)
//   OrdersPanelMount    second panel of the account page
//   ReferralPanelMount  third panel of the account page
//
// useMainViewFlows runs in the main view on every render, signed in or not, so state kept there
// (a pending payment, the purchase quantity, the banner position) survives sign-out. Whatever it
// returns is available to every mount as useDashboard().flows.

// eslint-disable-next-line @typescript-eslint/no-unused-vars
export function useMainViewFlows(_host: FlowHost) {
  return {};
}

export type MainViewFlows = ReturnType<typeof useMainViewFlows>;

export function BannerStripMount() {
  return null;
}

export function DialogsMount() {
  return null;
}

export function BuyRowMount() {
  return null;
}

export function ConfigureRowMount() {
  return null;
}

export function GuaranteeCardMount() {
  return null;
}

export function RuntimePanelMount() {
  return null;
}

export function OrdersPanelMount() {
  return null;
}

export function ReferralPanelMount() {
  return null;
}
