import { BadgeCheck, ChevronRight, Clipboard, ShieldCheck, UserRound } from "lucide-react";
import type { ReactNode } from "react";
import { RUNTIME_SWITCH } from "../../api/base";
import { customerLine, flowSteps } from "../../lib/dashboard";
import { quotaSummary } from "../../lib/quota";
import { withRuntimeStep } from "../../lib/runtimeStep";
import { statusWord } from "../../lib/words";
import { useDashboardActions, useDashboardData, useDerived } from "../../store";
import type { DashboardSlots } from "./slots";

export function HomePage({ slots }: { slots: DashboardSlots }) {
  return (
    <>
      <StatusCard slots={slots} />
      <div className="home-actions-c">
        {slots.buyRow}
        {slots.configureRow}
      </div>
      {slots.guaranteeCard}
      {slots.runtimePanel}
      <SummaryList />
    </>
  );
}

function StatusCard({ slots }: { slots: DashboardSlots }) {
  const data = useDashboardData();
  const derived = useDerived();
  const { setPage } = useDashboardActions();
  const shippedSteps = flowSteps(derived.hasAccounts, derived.codexReady);
  const steps = RUNTIME_SWITCH
    ? withRuntimeStep(shippedSteps, derived.hasAccounts, data.runtimeStatus?.ready === true)
    : shippedSteps;
  return (
    <section className="home-card home-flow">
      <div className="home-card-top">
        <div className="home-card-head">
          <div>
            <div className="codex-status-line">
              <span className={derived.codexReady ? "status-dot active" : "status-dot"}>
                {derived.codexReady ? "Codex 已可用" : "Codex 未配置"}
              </span>
              {slots.codexCheck}
              {slots.codexRestore}
            </div>
            <h2>你的 Codex 服务中心</h2>
            <p>{customerLine(data.customer, "服务状态已同步")}</p>
          </div>
          <button type="button" className="icon-link" title="账号管理" onClick={() => setPage("account")}>
            <UserRound size={17} aria-hidden="true" />
            账号
          </button>
        </div>
        {slots.codexFindings}
      </div>
      <ol className="flow-steps" aria-label="配置流程">
        {steps.map((step) => (
          <li
            key={step.number}
            className={["flow-step", step.active ? "active" : "", step.done ? "done" : ""].filter(Boolean).join(" ")}
          >
            <span>{step.number}</span>
            <strong>{step.label}</strong>
            <small>{step.caption}</small>
          </li>
        ))}
      </ol>
    </section>
  );
}

function SummaryList() {
  const data = useDashboardData();
  const derived = useDerived();
  const { setPage } = useDashboardActions();
  const latest = data.orders[0];
  const latestText = latest?.status ? statusWord(latest.status) : "暂无";
  return (
    <section className="home-card summary-list" aria-label="服务概况">
      <div className="summary-row">
        <span className="summary-label">
          <UserRound size={17} aria-hidden="true" />
          我的账号
        </span>
        <strong>{derived.accountCount} 个</strong>
        <span className="summary-actions">
          <button
            type="button"
            className="summary-chevron"
            title="账号管理"
            aria-label="账号管理"
            onClick={() => setPage("account")}
          >
            <ChevronRight size={17} aria-hidden="true" />
          </button>
        </span>
      </div>
      <SummaryRow icon={<ShieldCheck size={17} aria-hidden="true" />} label="当前通道" value={derived.channelText} />
      <SummaryRow
        icon={<BadgeCheck size={17} aria-hidden="true" />}
        label="限额状态"
        value={quotaSummary(derived.usageAccounts)}
      />
      <SummaryRow icon={<Clipboard size={17} aria-hidden="true" />} label="最近订单" value={latestText} />
    </section>
  );
}

function SummaryRow({ icon, label, value }: { icon: ReactNode; label: string; value: string }) {
  return (
    <div className="summary-row">
      <span className="summary-label">
        {icon}
        {label}
      </span>
      <strong title={value}>{value}</strong>
      <span className="summary-actions">
        <ChevronRight size={17} className="summary-static-chevron" aria-hidden="true" />
      </span>
    </div>
  );
}
