import { Clipboard, Gift } from "lucide-react";
import type { Referral } from "../../api/types";
import { formatDateTime, formatDuration } from "../../lib/format";
import { referralView } from "./rules";

interface ReferralPanelProps {
  referral: Referral | null;
  onCopy(code: string): void;
}

export function ReferralPanel({ referral, onCopy }: ReferralPanelProps) {
  const view = referralView(referral);
  return (
    <section className="panel invite-panel">
      <div className="panel-head">
        <div>
          <h2>推荐奖励</h2>
          <p>{view.headLine}</p>
        </div>
        <Gift size={20} aria-hidden="true" />
      </div>
      <div className="invite-list">
        {view.code !== null ? (
          <div className="invite-row">
            <div>
              <strong className="invite-code">{view.code}</strong>
              <span>被邀请人注册后立即体验 1 小时，你获得 1 小时保障余额</span>
            </div>
            <button type="button" className="icon-button" title="复制推荐码" aria-label="复制推荐码" onClick={() => onCopy(view.code!)}>
              <Clipboard size={16} aria-hidden="true" />
            </button>
          </div>
        ) : (
          <p className="empty">当前账号暂无邀请权</p>
        )}
        <div className="invite-row">
          <div>
            <strong>{view.eligibleValue}</strong>
            <span>邀请权状态</span>
          </div>
          <span className={view.eligiblePill.className}>{view.eligiblePill.text}</span>
        </div>
        <div className="invite-row">
          <div>
            <strong>{view.referrals}</strong>
            <span>推荐成功数</span>
          </div>
          <span className="pill active">{formatDuration(view.balanceSeconds)}</span>
        </div>
        <div className="invite-row">
          <div>
            <strong>{view.guaranteeEnd !== null ? formatDateTime(view.guaranteeEnd) : "未启用"}</strong>
            <span>当前保障到期时间</span>
          </div>
          {view.guaranteeEnd !== null ? <span className="pill active">保障中</span> : null}
        </div>
      </div>
    </section>
  );
}
