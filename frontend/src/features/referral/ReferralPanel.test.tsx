import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ReferralPanel } from "./ReferralPanel";

afterEach(cleanup);

describe("referral panel", () => {
  it("without a record shows the not-eligible texts", () => {
    render(<ReferralPanel referral={null} onCopy={vi.fn()} />);
    for (const text of ["分配正式付费账号后开放邀请权", "当前账号暂无邀请权", "未开通", "待付费", "0", "0 小时", "未启用"]) {
      expect(screen.getByText(text)).toBeTruthy();
    }
    expect(screen.queryByRole("button")).toBeNull();
    expect(screen.queryByText("保障中")).toBeNull();
  });

  it("hands the code to the copy action", async () => {
    const user = userEvent.setup();
    const onCopy = vi.fn();
    render(<ReferralPanel referral={{ eligible: true, referral_code: "CVN42", active_guarantee_expires_at: "2026-12-12T10:00:00Z" }} onCopy={onCopy} />);
    await user.click(screen.getByRole("button", { name: "复制推荐码" }));
    expect(onCopy).toHaveBeenCalledWith("CVN42");
    expect(screen.getByText("保障中").className).toBe("pill active");
  });
});
