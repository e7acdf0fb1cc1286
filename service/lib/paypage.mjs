// The development payment page that an order's payment link opens.

const escapeHtml = (text) =>
  String(text).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);

export function payPage(order, message) {
  const payable = order.status === "pending" && order.payment_status === "created";
  const amount = typeof order.payment_amount_usd === "number" ? order.payment_amount_usd.toFixed(2) : "-";
  const id = escapeHtml(order.id);
  return `<!doctype html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>Corvane 开发支付页</title>
<style>
body{font-family:system-ui,sans-serif;max-width:420px;margin:40px auto;padding:0 16px;color:#1d2b24}
dl{display:grid;grid-template-columns:auto 1fr;gap:6px 16px}dt{color:#5b6b62}
button{font-size:16px;padding:10px 24px;border:0;border-radius:8px;background:#14804a;color:#fff;cursor:pointer}
.note{padding:8px 12px;border-radius:8px;background:#eef7f1}
</style></head>
<body>
<h1>开发支付页</h1>
<p>本页面只用于本地开发，点击按钮即视为付款成功。</p>
${message ? `<p class="note" id="pay-message">${escapeHtml(message)}</p>` : ""}
<dl>
<dt>订单号</dt><dd id="order-id">${id}</dd>
<dt>数量</dt><dd>${escapeHtml(order.quantity)}</dd>
<dt>金额</dt><dd>${escapeHtml(amount)}</dd>
<dt>订单状态</dt><dd id="order-status">${escapeHtml(order.status)}</dd>
<dt>支付状态</dt><dd id="payment-status">${escapeHtml(order.payment_status)}</dd>
</dl>
${payable ? `<form method="post" action="/__dev/pay/${encodeURIComponent(order.id)}"><button type="submit" id="pay-button">确认支付</button></form>` : ""}
</body>
</html>
`;
}
