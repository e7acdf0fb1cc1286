import type { Order } from "../../api/types";
import { statusWord } from "../../lib/words";
import { LATEST_ORDER_COUNT, orderActionText } from "./rules";

export function OrdersPanel({ orders }: { orders: readonly Order[] }) {
  const latest = orders.slice(0, LATEST_ORDER_COUNT);
  return (
    <section className="panel">
      <div className="panel-head">
        <div>
          <h2>订单记录</h2>
          <p>只显示最近 6 条</p>
        </div>
      </div>
      <div className="order-list">
        {latest.length === 0 ? (
          <p className="empty">暂无订单</p>
        ) : (
          latest.map((order, index) => (
            <div className="order-row" key={`${String(order.id ?? "")}-${index}`}>
              <span>{orderActionText(order.action)}</span>
              <strong>{order.quantity ?? ""}</strong>
              <span className={`pill ${order.status ?? ""}`}>{statusWord(order.status)}</span>
            </div>
          ))
        )}
      </div>
    </section>
  );
}
