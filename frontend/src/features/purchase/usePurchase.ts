// State and actions of buying and paying. Lives in the main view so that a pending payment and
// the chosen quantity survive a sign-out; the watcher itself stops without a session.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { activateGuarantee, buy, getOrder } from "../../api/endpoints";
import type { Order, Plan, Referral, Session } from "../../api/types";
import { errorText } from "../../lib/errorText";
import { formatDateTime } from "../../lib/format";
import type { FlowHost } from "./host";
import { startOrderWatcher } from "./orderWatcher";
import {
  activationMessage,
  clampQuantity,
  isSamePendingPurchase,
  mergeOrder,
  orderFailureSource,
  paymentBelongsTo,
  paymentCloseMessage,
  purchaseSuccessMessage,
  type PaymentRecord,
} from "./rules";
import { followUnpaidOrder, unpaidOutcome } from "./unpaidOrder";

export const QR_OPTIONS = { errorCorrectionLevel: "M", margin: 1, width: 260, type: "image/png" } as const;

export const REOPEN_MESSAGE = "已有支付订单正在监听中，支付成功后会自动关闭弹窗并刷新账号状态。";
export const QR_READY_MESSAGE = "支付二维码已生成。客户端会自动监听订单状态，支付成功后会关闭弹窗并刷新账号。";

export interface Purchase {
  quantity: number;
  setQuantity(value: unknown): void;
  payment: PaymentRecord | null;
  qrDataUrl: string;
  buy(plan: Plan | null | undefined): Promise<void>;
  closePayment(): void;
  openPaymentLink(): void;
  activateGuarantee(): Promise<void>;
}

export function openInNewContext(url: string): void {
  window.open(url, "_blank", "noopener,noreferrer");
}

export function usePurchase(host: FlowHost): Purchase {
  const [quantity, setQuantityState] = useState(1);
  const [payment, setPayment] = useState<PaymentRecord | null>(null);
  const [qrDataUrl, setQrDataUrl] = useState("");
  const buyInFlight = useRef(false);
  // Async work finishes long after the render that started it; it reads the host and record afresh.
  const hostRef = useRef(host);
  hostRef.current = host;
  const paymentRef = useRef(payment);
  paymentRef.current = payment;
  const quantityRef = useRef(quantity);
  quantityRef.current = quantity;

  const setQuantity = useCallback((value: unknown) => setQuantityState(clampQuantity(value)), []);

  const applyOrderRead = useCallback((order: Order, orderId: PaymentRecord["orderId"]) => {
    hostRef.current.updateOrders((orders) => mergeOrder(orders, order));
    setPayment((current) =>
      current && current.orderId === orderId
        ? { ...current, status: order.status ?? "", paymentStatus: order.payment_status ?? "", pollError: "" }
        : current,
    );
  }, []);

  // QR image of the payment link; emptied (spinner) while a new link renders. The encoder is
  // loaded with the first payment: the first screen does not need it.
  const url = payment?.url ?? "";
  useEffect(() => {
    setQrDataUrl("");
    if (!url) return;
    let current = true;
    import("qrcode")
      .then(({ default: QRCode }) => QRCode.toDataURL(url, QR_OPTIONS))
      .then((data) => {
        if (current) setQrDataUrl(data);
      })
      .catch((error: unknown) => {
        if (current) hostRef.current.setError(errorText(error));
      });
    return () => {
      current = false;
    };
  }, [url]);

  const session = host.session;
  const apiBase = session?.api_base;
  const accessToken = session?.access_token;
  const email = session?.email;

  // Another customer signing in does not inherit the previous customer's pending payment.
  const foreign = payment !== null && session !== null && !paymentBelongsTo(payment, email);
  useLayoutEffect(() => {
    if (foreign) setPayment((current) => (current && !paymentBelongsTo(current, email) ? null : current));
  }, [foreign, email]);

  // Order watcher: restarted on a new order, quantity or token, stopped without a session. A failed
  // order is settled: watching it again after a token refresh would only bring its dialog back.
  const orderId = foreign || payment?.status === "failed" ? undefined : payment?.orderId;
  const watchedQuantity = payment?.quantity;
  useEffect(() => {
    const started = hostRef.current.session;
    if (!started || orderId === undefined || orderId === null || orderId === "") return;
    const remembered = watchedQuantity ?? 1;
    return startOrderWatcher({
      fetchOrder: () => getOrder(started, orderId),
      applyOrder: (order) => applyOrderRead(order, orderId),
      onCompleted(order) {
        setPayment((current) => (current && current.orderId === orderId ? null : current));
        const h = hostRef.current;
        h.setError("");
        h.setMessage(purchaseSuccessMessage(order.quantity, remembered));
        void h.refresh({ silent: true });
      },
      onFailed(order) {
        const text = errorText(orderFailureSource(order));
        setPayment((current) =>
          current && current.orderId === orderId
            ? { ...current, status: order.status ?? "failed", paymentStatus: order.payment_status ?? "", pollError: text, visible: true }
            : current,
        );
        const h = hostRef.current;
        h.setError(text);
        void h.refresh({ silent: true });
      },
      onReadError(error) {
        const text = errorText(error);
        setPayment((current) => (current && current.orderId === orderId ? { ...current, pollError: text } : current));
      },
    });
  }, [orderId, watchedQuantity, apiBase, accessToken, applyOrderRead]);

  const buyNow = useCallback(
    async (plan: Plan | null | undefined) => {
      const h = hostRef.current;
      const current: Session | null = h.session;
      if (!current || !plan) return;
      const count = clampQuantity(quantityRef.current);
      setQuantityState(count);
      const pending = paymentRef.current && paymentBelongsTo(paymentRef.current, current.email) ? paymentRef.current : null;
      if (pending && isSamePendingPurchase(pending, count, plan.id)) {
        setPayment({ ...pending, visible: true });
        h.setMessage(REOPEN_MESSAGE);
        return;
      }
      if (buyInFlight.current) return;
      buyInFlight.current = true;
      h.setBusy("buy");
      h.setMessage("");
      h.setError("");
      try {
        const response = await buy(current, plan.id, count);
        if (response.payment_url) {
          setPayment({
            orderId: response.order_id ?? "",
            planId: plan.id,
            url: response.payment_url,
            amountUSD: response.payment_amount_usd,
            quantity: count,
            status: response.status ?? "",
            paymentStatus: "created",
            visible: true,
            pollError: "",
            owner: current.email ?? "",
          });
          hostRef.current.setMessage(QR_READY_MESSAGE);
        } else {
          const orderId = response.order_id ?? "";
          const last = await followUnpaidOrder(async () => {
            const order = await getOrder(current, orderId);
            applyOrderRead(order, orderId);
            return order;
          });
          await hostRef.current.refresh({ session: current });
          const outcome = unpaidOutcome(last, count);
          if (outcome.errorSource !== undefined) hostRef.current.setError(errorText(outcome.errorSource));
          else hostRef.current.setMessage(outcome.message ?? "");
        }
      } catch (error) {
        hostRef.current.setError(errorText(error));
      } finally {
        buyInFlight.current = false;
        hostRef.current.setBusy("");
      }
    },
    [applyOrderRead],
  );

  const closePayment = useCallback(() => {
    const pending = paymentRef.current;
    if (!pending) return;
    setPayment({ ...pending, visible: false });
    hostRef.current.setMessage(paymentCloseMessage(pending.status));
  }, []);

  const openPaymentLink = useCallback(() => {
    const pending = paymentRef.current;
    if (pending?.url) openInNewContext(pending.url);
  }, []);

  const activate = useCallback(async () => {
    const h = hostRef.current;
    const current = h.session;
    if (!current) return;
    h.setBusy("guarantee");
    h.setMessage("");
    h.setError("");
    try {
      const response = await activateGuarantee(current);
      hostRef.current.setReferral(response as Referral);
      hostRef.current.setMessage(activationMessage(response, formatDateTime));
      await hostRef.current.refresh({ silent: true });
    } catch (error) {
      hostRef.current.setError(errorText(error));
    } finally {
      hostRef.current.setBusy("");
    }
  }, []);

  return {
    quantity,
    setQuantity,
    payment,
    qrDataUrl,
    buy: buyNow,
    closePayment,
    openPaymentLink,
    activateGuarantee: activate,
  };
}
