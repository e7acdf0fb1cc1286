// The rows of the referral panel, worked out from the referral record alone.
import type { Referral } from "../../api/types";

export interface ReferralView {
  headLine: string;
  code: string | null;
  eligibleValue: string;
  eligiblePill: { text: string; className: string };
  referrals: number;
  balanceSeconds: number;
  guaranteeEnd: string | null;
}

export const COPY_DONE = "推荐码已复制";
export const COPY_FAILED = "复制失败，请手动选中推荐码复制。";

export function referralView(referral: Referral | null | undefined): ReferralView {
  const eligible = referral?.eligible === true;
  return {
    headLine: eligible ? "固定推荐码长期有效，成功注册后双方各得 1 小时" : "分配正式付费账号后开放邀请权",
    code: eligible && referral?.referral_code ? referral.referral_code : null,
    eligibleValue: eligible ? "已开通" : "未开通",
    eligiblePill: eligible ? { text: "付费用户", className: "pill active" } : { text: "待付费", className: "pill pending" },
    referrals: typeof referral?.successful_referrals === "number" ? referral.successful_referrals : 0,
    balanceSeconds: typeof referral?.available_guarantee_seconds === "number" ? referral.available_guarantee_seconds : 0,
    guaranteeEnd: referral?.active_guarantee_expires_at ? referral.active_guarantee_expires_at : null,
  };
}

/** Writes the code to the clipboard; answers the text for the feedback line and whether it is an error. */
export async function copyReferralCode(
  code: string,
  clipboard: Pick<Clipboard, "writeText"> | undefined | null,
): Promise<{ ok: boolean; text: string }> {
  if (!clipboard || typeof clipboard.writeText !== "function") return { ok: false, text: COPY_FAILED };
  try {
    await clipboard.writeText(code);
    return { ok: true, text: COPY_DONE };
  } catch {
    return { ok: false, text: COPY_FAILED };
  }
}
