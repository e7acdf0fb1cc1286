// Buying and paying over the store's purchase slice. The slice outlives sign-out so that a pending
// payment and the chosen quantity survive it; the watcher itself stops without a session.
import { useEffect, useLayoutEffect, useMemo } from "react";
import { activateGuarantee, buy, getOrder } from "../../api/endpoints";
import type { Order, Plan } from "../../api/types";
import { errorText } from "../../lib/errorText";
import { formatDateTime } from "../../lib/format";
import {
  currentSession,
  useAction,
  useAppState,
  useOperations,
  useSession,
  useStoreApi,
  type AppStore,
  type PurchaseSlice,
} from "../../store";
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

function patchPurchase(store: AppStore, update: (previous: PurchaseSlice) => Partial<PurchaseSlice>) {
  store.dispatch({
    type: "purchase",
    update: (previous) => {
      const fields = update(previous);
      const same = (Object.keys(fields) as Array<keyof PurchaseSlice>).every((key) => Object.is(previous[key], fields[key]));
      return same ? previous : { ...previous, ...fields };
    },
  });
}

/** Changes the payment record only while it is still the one of `orderId`. */
function patchPayment(store: AppStore, orderId: PaymentRecord["orderId"], fields: (payment: PaymentRecord) => Partial<PaymentRecord> | null) {
  patchPurchase(store, ({ payment }) => {
    if (!payment || payment.orderId !== orderId) return {};
    const next = fields(payment);
    return { payment: next === null ? null : { ...payment, ...next } };
  });
}

function applyOrderRead(store: AppStore, order: Order, orderId: PaymentRecord["orderId"]) {
  store.dispatch({ type: "dashboard", update: (data) => ({ ...data, orders: mergeOrder(data.orders, order) }) });
  patchPayment(store, orderId, () => ({ status: order.status ?? "", paymentStatus: order.payment_status ?? "", pollError: "" }));
}

// Only one purchase may be created at a time, whatever the busy key says meanwhile.
const buying = new WeakSet<AppStore>();

/** What the buy row, the payment dialog and the guarantee card use. */
export function usePurchase(): Purchase {
  const store = useStoreApi();
  const { refresh } = useOperations();
  const slice = useAppState((state) => state.purchase);

  const buyNow = useAction("buy", async (plan: Plan, current: NonNullable<ReturnType<typeof currentSession>>, count: number) => {
    buying.add(store);
    try {
      const response = await buy(current, plan.id, count);
      if (response.payment_url) {
        patchPurchase(store, () => ({
          payment: {
            orderId: response.order_id ?? "",
            planId: plan.id,
            url: response.payment_url!,
            amountUSD: response.payment_amount_usd,
            quantity: count,
            status: response.status ?? "",
            paymentStatus: "created",
            visible: true,
            pollError: "",
            owner: current.email ?? "",
          },
        }));
        store.dispatch({ type: "feedback", feedback: { message: QR_READY_MESSAGE } });
      } else {
        const orderId = response.order_id ?? "";
        const last = await followUnpaidOrder(async () => {
          const order = await getOrder(current, orderId);
          applyOrderRead(store, order, orderId);
          return order;
        });
        await refresh({ session: current });
        const outcome = unpaidOutcome(last, count);
        if (outcome.errorSource !== undefined) store.dispatch({ type: "feedback", feedback: { error: errorText(outcome.errorSource) } });
        else store.dispatch({ type: "feedback", feedback: { message: outcome.message ?? "" } });
      }
    } finally {
      buying.delete(store);
    }
  });

  const activate = useAction("guarantee", async () => {
    const current = currentSession(store.getState());
    if (!current) return;
    const response = await activateGuarantee(current);
    store.dispatch({ type: "dashboard", update: (data) => ({ ...data, referral: response }) });
    store.dispatch({ type: "feedback", feedback: { message: activationMessage(response, formatDateTime) } });
    await refresh({ silent: true });
  });

  const actions = useMemo(
    () => ({
      setQuantity: (value: unknown) => patchPurchase(store, () => ({ quantity: clampQuantity(value) })),
      async buy(plan: Plan | null | undefined) {
        const current = currentSession(store.getState());
        if (!current || !plan) return;
        const count = clampQuantity(store.getState().purchase.quantity);
        patchPurchase(store, () => ({ quantity: count }));
        const stored = store.getState().purchase.payment;
        const pending = stored && paymentBelongsTo(stored, current.email) ? stored : null;
        if (pending && isSamePendingPurchase(pending, count, plan.id)) {
          patchPurchase(store, () => ({ payment: { ...pending, visible: true } }));
          store.dispatch({ type: "feedback", feedback: { message: REOPEN_MESSAGE } });
          return;
        }
        if (buying.has(store)) return;
        await buyNow(plan, current, count);
      },
      closePayment() {
        const pending = store.getState().purchase.payment;
        if (!pending) return;
        patchPurchase(store, () => ({ payment: { ...pending, visible: false } }));
        store.dispatch({ type: "feedback", feedback: { message: paymentCloseMessage(pending.status) } });
      },
      openPaymentLink() {
        const pending = store.getState().purchase.payment;
        if (pending?.url) openInNewContext(pending.url);
      },
      async activateGuarantee() {
        await activate();
      },
    }),
    [store, buyNow, activate],
  );

  return useMemo(
    () => ({ ...actions, quantity: slice.quantity, payment: slice.payment, qrDataUrl: slice.qrDataUrl }),
    [actions, slice],
  );
}

/** The payment's background work: its QR image and the order watcher. Mounted once, signed in or not. */
export function usePaymentWatch(): void {
  const store = useStoreApi();
  const { refresh } = useOperations();
  const payment = useAppState((state) => state.purchase.payment);
  const session = useSession();

  // QR image of the payment link; emptied (spinner) while a new link renders. The encoder is
  // loaded with the first payment: the first screen does not need it.
  const url = payment?.url ?? "";
  useEffect(() => {
    patchPurchase(store, () => ({ qrDataUrl: "" }));
    if (!url) return;
    let current = true;
    import("qrcode")
      .then(({ default: QRCode }) => QRCode.toDataURL(url, QR_OPTIONS))
      .then((data) => {
        if (current) patchPurchase(store, () => ({ qrDataUrl: data }));
      })
      .catch((error: unknown) => {
        if (current) store.dispatch({ type: "feedback", feedback: { error: errorText(error) } });
      });
    return () => {
      current = false;
    };
  }, [store, url]);

  const apiBase = session?.api_base;
  const accessToken = session?.access_token;
  const email = session?.email;

  // Another customer signing in does not inherit the previous customer's pending payment.
  const foreign = payment !== null && session !== null && !paymentBelongsTo(payment, email);
  useLayoutEffect(() => {
    if (foreign) patchPurchase(store, ({ payment: current }) => (current && !paymentBelongsTo(current, email) ? { payment: null } : {}));
  }, [store, foreign, email]);

  // Order watcher: restarted on a new order, quantity or token, stopped without a session. A failed
  // order is settled: watching it again after a token refresh would only bring its dialog back.
  const orderId = foreign || payment?.status === "failed" ? undefined : payment?.orderId;
  const watchedQuantity = payment?.quantity;
  useEffect(() => {
    const started = currentSession(store.getState());
    if (!started || orderId === undefined || orderId === null || orderId === "") return;
    const remembered = watchedQuantity ?? 1;
    return startOrderWatcher({
      fetchOrder: () => getOrder(started, orderId),
      applyOrder: (order) => applyOrderRead(store, order, orderId),
      onCompleted(order) {
        patchPayment(store, orderId, () => null);
        store.dispatch({ type: "feedback", feedback: { error: "", message: purchaseSuccessMessage(order.quantity, remembered) } });
        void refresh({ silent: true });
      },
      onFailed(order) {
        const text = errorText(orderFailureSource(order));
        patchPayment(store, orderId, () => ({
          status: order.status ?? "failed",
          paymentStatus: order.payment_status ?? "",
          pollError: text,
          visible: true,
        }));
        store.dispatch({ type: "feedback", feedback: { error: text } });
        void refresh({ silent: true });
      },
      onReadError(error) {
        patchPayment(store, orderId, () => ({ pollError: errorText(error) }));
      },
    });
  }, [store, refresh, orderId, watchedQuantity, apiBase, accessToken]);
}
