import { useCallback, useState } from "react";
import { RUNTIME_SWITCH } from "../../api/base";
import { BannerStrip, PopupDialog, useBanners, usePopupChoice } from "../announcements";
import { CodexCheckButton, CodexFindings, ConfigureRow, missingLabels, RepairDialog, RuntimePanel, useCodexSetup } from "../codex-setup";
import { BuyRow, GuaranteeAlert, OrdersPanel, PaymentDialog, usePurchase } from "../purchase";
import type { FlowHost } from "../purchase/host";
import { copyReferralCode, ReferralPanel } from "../referral";
import { useDashboard } from "./context";

// Places in the dashboard where the purchase, Codex setup, guarantee and announcement flows go.
// Flows read and change dashboard state through useDashboard() (./context).
//
//   BannerStripMount    under the feedback line, when there are banners
//   DialogsMount        runtime repair dialog, payment dialog, announcement popup (in that order)
//   BuyRowMount         first action row of the home page
//   ConfigureRowMount   second action row of the home page
//   CodexCheckMount     "检查" button beside the status card's Codex status
//   CodexFindingsMount  the doctor's findings, under the status card's head
//   GuaranteeCardMount  under the action rows, when the guarantee rules produce a card
//   RuntimePanelMount   between the guarantee card and the summary list (runtime switch builds only)
//   OrdersPanelMount    second panel of the account page
//   ReferralPanelMount  third panel of the account page
//
// useMainViewFlows runs in the main view on every render, signed in or not, so state kept there
// (a pending payment, the purchase quantity, the banner position) survives sign-out. Whatever it
// returns is available to every mount as useDashboard().flows.

export function useMainViewFlows(host: FlowHost) {
  const purchase = usePurchase(host);
  const codexSetup = useCodexSetup(host);
  const [bannerIndex, setBannerIndex] = useState(0);
  return { purchase, codexSetup, bannerIndex, setBannerIndex };
}

export type MainViewFlows = ReturnType<typeof useMainViewFlows>;

export function BannerStripMount() {
  const { data, flows } = useDashboard();
  const strip = useBanners(data.announcements, flows.bannerIndex, flows.setBannerIndex);
  return <BannerStrip banners={strip.banners} index={strip.index} onPrevious={strip.previous} onNext={strip.next} />;
}

export function DialogsMount() {
  const { data, busy, flows, setPopup } = useDashboard();
  const dismiss = usePopupChoice(data.announcements, setPopup, flows.setBannerIndex);
  const { codexSetup, purchase } = flows;
  return (
    <>
      {codexSetup.repairOpen ? (
        <RepairDialog
          busy={busy === "runtime"}
          missing={RUNTIME_SWITCH ? missingLabels(data.runtimeStatus) : []}
          progress={codexSetup.repairProgress}
          onCancel={codexSetup.closeRepair}
          onStart={() => void codexSetup.startRepair()}
        />
      ) : null}
      <PaymentDialog purchase={purchase} />
      {data.popup ? <PopupDialog popup={data.popup} onDismiss={() => dismiss(data.popup!)} /> : null}
    </>
  );
}

export function BuyRowMount() {
  const { derived, busy, flows } = useDashboard();
  return <BuyRow plan={derived.offeredPlan} busy={busy} purchase={flows.purchase} />;
}

export function ConfigureRowMount() {
  const { derived, busy, flows } = useDashboard();
  return <ConfigureRow busy={busy} hasAccounts={derived.hasAccounts} onConfigure={() => void flows.codexSetup.configure()} />;
}

export function CodexCheckMount() {
  const { doctor } = useDashboard().flows.codexSetup;
  return <CodexCheckButton running={doctor.running} onCheck={() => void doctor.check()} />;
}

export function CodexFindingsMount() {
  const { doctor } = useDashboard().flows.codexSetup;
  return <CodexFindings findings={doctor.findings} />;
}

export function GuaranteeCardMount() {
  const { data, busy, flows } = useDashboard();
  return (
    <GuaranteeAlert
      usage={data.usage}
      referral={data.referral}
      customer={data.customer}
      busy={busy}
      onActivate={() => void flows.purchase.activateGuarantee()}
    />
  );
}

export function RuntimePanelMount() {
  const { data, busy, flows } = useDashboard();
  if (!RUNTIME_SWITCH) return null;
  const { codexSetup } = flows;
  return (
    <RuntimePanel
      status={data.runtimeStatus}
      busy={busy}
      onRepair={codexSetup.openRepair}
      onChooseDir={() => void codexSetup.chooseRuntimeDir()}
      onResetDir={() => void codexSetup.resetRuntimeDir()}
    />
  );
}

export function OrdersPanelMount() {
  const { data } = useDashboard();
  return <OrdersPanel orders={data.orders} />;
}

export function ReferralPanelMount() {
  const { data, setMessage, setError } = useDashboard();
  const onCopy = useCallback(
    (code: string) => {
      void copyReferralCode(code, typeof navigator !== "undefined" ? navigator.clipboard : null).then((result) =>
        result.ok ? setMessage(result.text) : setError(result.text),
      );
    },
    [setMessage, setError],
  );
  return <ReferralPanel referral={data.referral} onCopy={onCopy} />;
}
