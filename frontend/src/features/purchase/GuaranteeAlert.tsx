import { useMemo } from "react";
import { LoaderCircle, ShieldCheck } from "lucide-react";
import type { Customer, Referral, UsageResponse } from "../../api/types";
import { overallAlert, poolAlerts } from "../../lib/alerts";
import { formatDateTime } from "../../lib/format";
import { guaranteeCard } from "./rules";

interface GuaranteeAlertProps {
  usage: UsageResponse | null;
  referral: Referral | null;
  customer: Customer | null;
  busy: string;
  onActivate(): void;
}

/** The home page's quota notice and guarantee channel state; nothing when no rule applies. */
export function GuaranteeAlert({ usage, referral, customer, busy, onActivate }: GuaranteeAlertProps) {
  const card = useMemo(() => {
    const alerts = poolAlerts(usage?.items ?? []);
    return guaranteeCard({ overallAlert: overallAlert(usage, alerts), poolAlerts: alerts, referral, customer }, formatDateTime);
  }, [usage, referral, customer]);
  if (!card) return null;
  const activating = busy === "guarantee";
  return (
    <section className={`home-card guarantee-alert ${card.kind}`}>
      <div className="guarantee-copy">
        <span className="guarantee-kicker">{card.kicker}</span>
        <strong className="guarantee-title">{card.title}</strong>
        <span className="guarantee-detail">{card.detail}</span>
      </div>
      {card.action === "activate" ? (
        <button type="button" className="mini-button guarantee-button" disabled={activating} onClick={onActivate}>
          {activating ? <LoaderCircle size={14} className="spin" /> : <ShieldCheck size={14} />}
          启用 1 小时保障通道
        </button>
      ) : null}
    </section>
  );
}
