import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BuyRow } from "./BuyRow";
import { GuaranteeAlert } from "./GuaranteeAlert";
import { OrdersPanel } from "./OrdersPanel";
import { PaymentDialog } from "./PaymentDialog";
import type { PaymentRecord } from "./rules";
import type { Purchase } from "./usePurchase";

afterEach(cleanup);

function purchase(payment: PaymentRecord | null, over: Partial<Purchase> = {}): Purchase {
  return {
    quantity: 3,
    setQuantity: vi.fn(),
    payment,
    qrDataUrl: "",
    buy: vi.fn(async () => {}),
    closePayment: vi.fn(),
    openPaymentLink: vi.fn(),
    activateGuarantee: vi.fn(async () => {}),
    ...over,
  };
}

const record: PaymentRecord = {
  orderId: "ord_1",
  planId: "p",
  url: "https://pay.example/1",
  quantity: 2,
  status: "",
  paymentStatus: "created",
  visible: true,
  pollError: "",
};

describe("buy row", () => {
  it.each([
    ["no plan", null, "", true, "当前暂无可购买品类"],
    ["buying", { id: "p", unit_price_usd: 29.9 }, "buy", true, "3 个账号，预计 ¥89.70 / 月"],
    ["idle with a plan", { id: "p", unit_price_usd: 29.9 }, "refresh", false, "3 个账号，预计 ¥89.70 / 月"],
  ])("%s", (_name, plan, busy, disabled, estimate) => {
    render(<BuyRow plan={plan} busy={busy} purchase={purchase(null)} />);
    for (const name of ["减少购买数量", "增加购买数量", "确认购买"]) {
      expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(disabled);
    }
    expect((screen.getByRole("spinbutton") as HTMLInputElement).disabled).toBe(disabled);
    expect(screen.getByText(estimate)).toBeTruthy();
  });

  it("the buttons step the quantity by one", async () => {
    const user = userEvent.setup();
    const p = purchase(null);
    render(<BuyRow plan={{ id: "p", unit_price_usd: 1 }} busy="" purchase={p} />);
    await user.click(screen.getByRole("button", { name: "增加购买数量" }));
    await user.click(screen.getByRole("button", { name: "减少购买数量" }));
    expect(p.setQuantity).toHaveBeenNthCalledWith(1, 4);
    expect(p.setQuantity).toHaveBeenNthCalledWith(2, 2);
  });
});

describe("payment dialog", () => {
  it("is not shown while hidden or without a record", () => {
    const { container, rerender } = render(<PaymentDialog purchase={purchase({ ...record, visible: false })} />);
    expect(container.innerHTML).toBe("");
    rerender(<PaymentDialog purchase={purchase(null)} />);
    expect(container.innerHTML).toBe("");
  });

  it("waits for the QR image with a spinner and treats a missing status as pending", () => {
    render(<PaymentDialog purchase={purchase(record)} />);
    expect(screen.getByRole("dialog", { name: "扫码完成付款" })).toBeTruthy();
    expect(screen.queryByAltText("支付宝支付二维码")).toBeNull();
    expect(document.querySelector(".payment-qr-box .spin")).not.toBeNull();
    expect(document.querySelector(".payment-dialog-status")?.className).toBe("payment-dialog-status pending");
    expect(screen.getByText("购买数量 2 个，付款后会自动交付账号。")).toBeTruthy();
    expect(screen.getByText("订单号：ord_1")).toBeTruthy();
    expect(document.querySelector(".payment-dialog-error")).toBeNull();
  });

  it("shows the image, the read error and the paid state", () => {
    render(
      <PaymentDialog
        purchase={purchase({ ...record, status: "pending", paymentStatus: "paid", pollError: "HTTP 502", amountUSD: 59.8 }, { qrDataUrl: "data:image/png;base64,AA" })}
      />,
    );
    expect(screen.getByAltText("支付宝支付二维码").getAttribute("width")).toBe("260");
    expect(screen.getByText("已到账，正在自动交付账号")).toBeTruthy();
    expect(screen.getByText("HTTP 502").className).toBe("payment-dialog-error");
    expect(screen.getByText("购买数量 2 个，应付金额 59.80 元，付款后会自动交付账号。")).toBeTruthy();
  });
});

describe("guarantee card", () => {
  const lowPool = { items: [{ quotas: { five_hour: { status: "normal", remaining_percent: 5 }, weekly: { status: "normal", remaining_percent: 50 } } }] };

  it("renders nothing while the pool is fine", () => {
    const { container } = render(
      <GuaranteeAlert usage={{ items: [] }} referral={{ available_guarantee_seconds: 7200 }} customer={null} busy="" onActivate={vi.fn()} />,
    );
    expect(container.innerHTML).toBe("");
  });

  it.each([
    ["", false],
    ["guarantee", true],
  ])("busy %j disables the button: %s", (busy, disabled) => {
    render(<GuaranteeAlert usage={lowPool} referral={{ available_guarantee_seconds: 3600 }} customer={null} busy={busy} onActivate={vi.fn()} />);
    const button = screen.getByRole("button", { name: "启用 1 小时保障通道" }) as HTMLButtonElement;
    expect(button.disabled).toBe(disabled);
    expect(document.querySelector(".guarantee-alert")?.className).toBe("home-card guarantee-alert warning");
  });
});

describe("orders panel", () => {
  it("shows the latest six orders with their status words", () => {
    const orders = Array.from({ length: 8 }, (_, i) => ({ id: i, action: i === 0 ? "renew" : "buy", quantity: i + 1, status: i === 0 ? "failed" : "completed" }));
    render(<OrdersPanel orders={orders} />);
    const rows = document.querySelectorAll(".order-row");
    expect(rows).toHaveLength(6);
    expect(rows[0].textContent).toBe("renew1失败");
    expect(rows[0].querySelector(".pill")?.className).toBe("pill failed");
    expect(rows[5].textContent).toBe("购买6已完成");
  });

  it("says so when there is none", () => {
    render(<OrdersPanel orders={[]} />);
    expect(screen.getByText("暂无订单").className).toBe("empty");
  });
});
