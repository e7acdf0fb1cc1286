import { describe, expect, it } from "vitest";
import { copyReferralCode, referralView } from "./rules";

describe("referralView", () => {
  it("eligible with a code", () => {
    expect(referralView({ eligible: true, referral_code: "CVN42", successful_referrals: 3, available_guarantee_seconds: 3600, active_guarantee_expires_at: "E" })).toEqual({
      headLine: "固定推荐码长期有效，成功注册后双方各得 1 小时",
      code: "CVN42",
      eligibleValue: "已开通",
      eligiblePill: { text: "付费用户", className: "pill active" },
      referrals: 3,
      balanceSeconds: 3600,
      guaranteeEnd: "E",
    });
  });

  it.each([
    ["no record", null],
    ["not eligible but with a code", { eligible: false, referral_code: "X" }],
  ])("%s shows the not-eligible texts", (_name, referral) => {
    expect(referralView(referral)).toEqual({
      headLine: "分配正式付费账号后开放邀请权",
      code: null,
      eligibleValue: "未开通",
      eligiblePill: { text: "待付费", className: "pill pending" },
      referrals: 0,
      balanceSeconds: 0,
      guaranteeEnd: null,
    });
  });

  it("eligible without a code has no code row", () => {
    expect(referralView({ eligible: true }).code).toBeNull();
  });
});

describe("copyReferralCode", () => {
  it("writes the code", async () => {
    const written: string[] = [];
    const result = await copyReferralCode("CVN42", { writeText: async (text: string) => { written.push(text); } });
    expect(result).toEqual({ ok: true, text: "推荐码已复制" });
    expect(written).toEqual(["CVN42"]);
  });

  it.each([
    ["no clipboard", null],
    ["refused write", { writeText: () => Promise.reject(new Error("denied")) }],
  ])("%s fails with the manual copy hint", async (_name, clipboard) => {
    expect(await copyReferralCode("CVN42", clipboard)).toEqual({ ok: false, text: "复制失败，请手动选中推荐码复制。" });
  });
});
