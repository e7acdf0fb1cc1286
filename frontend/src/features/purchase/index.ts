export { BuyRow } from "./BuyRow";
export { GuaranteeAlert } from "./GuaranteeAlert";
export { OrdersPanel } from "./OrdersPanel";
export { PaymentDialog } from "./PaymentDialog";
export { usePaymentWatch, usePurchase, type Purchase } from "./usePurchase";
