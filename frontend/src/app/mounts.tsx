// The other features' parts placed into the dashboard's slots. Each mount reads the store through
// the narrow hooks and hands its feature plain props.
import { useCallback } from "react";
import { RUNTIME_SWITCH } from "../api/base";
import { BannerStrip, PopupDialog, useBanners, usePopupChoice } from "../features/announcements";
import {
  CodexCheckButton,
  CodexFindings,
  ConfigureRow,
  missingLabels,
  RepairDialog,
  RestoreButton,
  RestoreDialog,
  RuntimePanel,
  useCodexSetup,
} from "../features/codex-setup";
import type { DashboardSlots } from "../features/dashboard";
import { BuyRow, GuaranteeAlert, OrdersPanel, PaymentDialog, usePurchase } from "../features/purchase";
import { copyReferralCode, ReferralPanel } from "../features/referral";
import { useBusy, useDashboardData, useDerived, useFeedbackActions } from "../store";

function BannerStripMount() {
  const strip = useBanners();
  return <BannerStrip banners={strip.banners} index={strip.index} onPrevious={strip.previous} onNext={strip.next} />;
}

function DialogsMount() {
  const data = useDashboardData();
  const busy = useBusy();
  const dismiss = usePopupChoice();
  const codexSetup = useCodexSetup();
  const purchase = usePurchase();
  const popup = data.popup;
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
      {codexSetup.restoreChoices ? (
        <RestoreDialog
          backups={codexSetup.restoreChoices}
          busy={busy === "restore"}
          onCancel={codexSetup.closeRestore}
          onRestore={(timestamp) => void codexSetup.restore(timestamp)}
        />
      ) : null}
      <PaymentDialog purchase={purchase} />
      {popup ? <PopupDialog popup={popup} onDismiss={() => dismiss(popup)} /> : null}
    </>
  );
}

function BuyRowMount() {
  const derived = useDerived();
  const busy = useBusy();
  const purchase = usePurchase();
  return <BuyRow plan={derived.offeredPlan} busy={busy} purchase={purchase} />;
}

function ConfigureRowMount() {
  const derived = useDerived();
  const busy = useBusy();
  const { configure } = useCodexSetup();
  return <ConfigureRow busy={busy} hasAccounts={derived.hasAccounts} onConfigure={() => void configure()} />;
}

function CodexCheckMount() {
  const { doctor } = useCodexSetup();
  return <CodexCheckButton running={doctor.running} onCheck={() => void doctor.check()} />;
}

function CodexRestoreMount() {
  const data = useDashboardData();
  const busy = useBusy();
  const { openRestore } = useCodexSetup();
  return <RestoreButton backups={data.codexBackups} busy={busy} onOpen={() => void openRestore()} />;
}

function CodexFindingsMount() {
  const { doctor } = useCodexSetup();
  return <CodexFindings findings={doctor.findings} />;
}

function GuaranteeCardMount() {
  const data = useDashboardData();
  const busy = useBusy();
  const purchase = usePurchase();
  return (
    <GuaranteeAlert
      usage={data.usage}
      referral={data.referral}
      customer={data.customer}
      busy={busy}
      onActivate={() => void purchase.activateGuarantee()}
    />
  );
}

function RuntimePanelMount() {
  const data = useDashboardData();
  const busy = useBusy();
  const codexSetup = useCodexSetup();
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

function OrdersPanelMount() {
  const data = useDashboardData();
  return <OrdersPanel orders={data.orders} />;
}

function ReferralPanelMount() {
  const data = useDashboardData();
  const { setMessage, setError } = useFeedbackActions();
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

/** Made once: the slots hold elements, and each mount reads what it needs itself. */
export const DASHBOARD_SLOTS: DashboardSlots = {
  bannerStrip: <BannerStripMount />,
  dialogs: <DialogsMount />,
  buyRow: <BuyRowMount />,
  configureRow: <ConfigureRowMount />,
  codexCheck: <CodexCheckMount />,
  codexRestore: <CodexRestoreMount />,
  codexFindings: <CodexFindingsMount />,
  guaranteeCard: <GuaranteeCardMount />,
  runtimePanel: RUNTIME_SWITCH ? <RuntimePanelMount /> : null,
  ordersPanel: <OrdersPanelMount />,
  referralPanel: <ReferralPanelMount />,
};
