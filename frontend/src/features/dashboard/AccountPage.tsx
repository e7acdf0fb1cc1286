import { ChevronLeft, ChevronRight } from "lucide-react";
import { useEffect } from "react";
import type { Quota, UsageAccount } from "../../api/types";
import { clampAccountIndex, customerLine, stepAccountIndex } from "../../lib/dashboard";
import { formatDate, formatDateTime } from "../../lib/format";
import { accountNote, quotaBarView } from "../../lib/quota";
import { healthText } from "../../lib/words";
import { useDashboardActions, useDashboardData, useDerived } from "../../store";
import type { DashboardSlots } from "./slots";

export function AccountPage({ slots = {} }: { slots?: DashboardSlots }) {
  return (
    <div className="manage-layout">
      <AccountsPanel />
      {slots.ordersPanel}
      {slots.referralPanel}
    </div>
  );
}

function AccountsPanel() {
  const data = useDashboardData();
  const derived = useDerived();
  const { setAccountIndex } = useDashboardActions();
  const accounts = derived.usageAccounts;
  const total = accounts.length;
  const index = derived.currentAccountIndex;

  // A shorter list moves the carousel onto an account that exists.
  useEffect(() => {
    const clamped = clampAccountIndex(data.accountIndex, total);
    if (clamped !== data.accountIndex) setAccountIndex(clamped);
  }, [total, data.accountIndex, setAccountIndex]);

  return (
    <section className="panel" aria-label="我的账号">
      <div className="panel-head">
        <div>
          <h2>我的账号</h2>
          <p>{customerLine(data.customer, "")}</p>
        </div>
        <div className="account-panel-actions">
          {total > 1 && (
            <span className="account-page-indicator">
              {index + 1} / {total}
            </span>
          )}
          <span className="count-badge">{derived.channelText}</span>
          <span className="count-badge">{derived.accountCount} 个</span>
        </div>
      </div>
      <div className="account-list">
        {total === 0 ? (
          <p className="empty">暂无账号。购买后会显示在这里。</p>
        ) : (
          <div className={total > 1 ? "account-carousel has-nav" : "account-carousel"}>
            {total > 1 && (
              <button
                type="button"
                className="account-arrow"
                aria-label="上一个账号"
                title="上一个账号"
                onClick={() => setAccountIndex(stepAccountIndex(index, total, -1))}
              >
                <ChevronLeft size={18} aria-hidden="true" />
              </button>
            )}
            <AccountCard account={accounts[index]} />
            {total > 1 && (
              <button
                type="button"
                className="account-arrow"
                aria-label="下一个账号"
                title="下一个账号"
                onClick={() => setAccountIndex(stepAccountIndex(index, total, 1))}
              >
                <ChevronRight size={18} aria-hidden="true" />
              </button>
            )}
          </div>
        )}
      </div>
    </section>
  );
}

export function AccountCard({ account }: { account: UsageAccount }) {
  const pillWord = account.health || account.status || "";
  const note = accountNote(account);
  return (
    <article className={`account-card ${account.health || "unknown"}`} aria-label={account.alias ?? "账号"}>
      <div className="account-card-head">
        <div>
          <strong>{account.alias}</strong>
          <span>{account.plan || "Plus"}</span>
        </div>
        <span className={pillWord ? `pill ${pillWord}` : "pill"}>{healthText(pillWord)}</span>
      </div>
      <div className="account-metrics">
        <span className="metric success">成功 {account.success ?? 0}</span>
        <span className="metric failed">失败 {account.failed ?? 0}</span>
        {account.expires_at && <span className="metric">Plus 到期 {formatDate(account.expires_at)}</span>}
        {account.lease_expires_at && (
          <span className="metric warning">临时借用至 {formatDateTime(account.lease_expires_at)}</span>
        )}
      </div>
      <QuotaBar quota={account.quotas?.five_hour} title="5 小时限额" reachedText="5 小时限额已达上限" />
      <QuotaBar quota={account.quotas?.weekly} title="周限额" reachedText="周限额已达上限" />
      {note && <p className="quota-note">{note}</p>}
    </article>
  );
}

export function QuotaBar({ quota, title, reachedText }: { quota?: Quota; title: string; reachedText: string }) {
  const view = quotaBarView(quota, reachedText);
  return (
    <div className="quota-block">
      <div className="quota-title">
        <span>{title}</span>
        <strong>{view.headline}</strong>
      </div>
      <div
        className={`quota-track ${view.status}`}
        role="meter"
        aria-label={`${title}已用`}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={view.fillPercent}
      >
        <span style={{ width: `${view.fillPercent}%` }} />
      </div>
      <p>{view.line}</p>
    </div>
  );
}
