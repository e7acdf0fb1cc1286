import { LoaderCircle, X } from "lucide-react";
import { Modal } from "../../ui/Modal";
import { paymentCopyText, paymentStatusText } from "./rules";
import type { Purchase } from "./usePurchase";

export function PaymentDialog({ purchase }: { purchase: Purchase }) {
  const payment = purchase.payment;
  if (!payment || payment.visible === false) return null;
  const statusClass = payment.status || "pending";
  return (
    <Modal className="payment-dialog" labelledBy="payment-dialog-title" onEscape={purchase.closePayment}>
      <button type="button" className="announcement-close" aria-label="关闭支付弹窗" title="关闭" onClick={purchase.closePayment}>
        <X size={18} />
      </button>
      <div className="eyebrow">支付宝支付</div>
      <h2 id="payment-dialog-title">扫码完成付款</h2>
      <p className="payment-dialog-copy">{paymentCopyText(payment.quantity, payment.amountUSD)}</p>
      <div className="payment-qr-box">
        {purchase.qrDataUrl ? (
          <img src={purchase.qrDataUrl} width={260} height={260} alt="支付宝支付二维码" />
        ) : (
          <LoaderCircle size={28} className="spin" />
        )}
      </div>
      <div className={`payment-dialog-status ${statusClass}`}>{paymentStatusText(payment.status, payment.paymentStatus)}</div>
      {payment.pollError ? <p className="payment-dialog-error">{payment.pollError}</p> : null}
      <p className="payment-order-id">订单号：{String(payment.orderId)}</p>
      <div className="payment-dialog-actions">
        <button type="button" className="primary" onClick={purchase.openPaymentLink}>
          打开支付链接
        </button>
        <button type="button" className="ghost" onClick={purchase.closePayment}>
          稍后查看订单
        </button>
      </div>
    </Modal>
  );
}
