export { BuyRow } from "./BuyRow";
export { GuaranteeAlert } from "./GuaranteeAlert";
export type { FlowHost, RefreshOptions } from "./host";
export { OrdersPanel } from "./OrdersPanel";
export { PaymentDialog } from "./PaymentDialog";
export { usePurchase, type Purchase } from "./usePurchase";
