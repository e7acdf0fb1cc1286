// A purchase the service completes without a payment step is followed for a short while.
import type { Order } from "../../api/types";

export const UNPAID_READS = 30;
export const UNPAID_READ_DELAY_MS = 1500;

export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Waits and reads, at most 30 times, until the order completes or fails; answers the last read. */
export async function followUnpaidOrder(
  readOrder: () => Promise<Order>,
  wait: (ms: number) => Promise<void> = sleep,
): Promise<Order | null> {
  let last: Order | null = null;
  for (let attempt = 0; attempt < UNPAID_READS; attempt += 1) {
    await wait(UNPAID_READ_DELAY_MS);
    last = await readOrder();
    if (last.status === "completed" || last.status === "failed") break;
  }
  return last;
}

export function unpaidOutcome(order: Order | null, quantity: number): { errorSource?: string; message?: string } {
  if (order?.status === "failed") return { errorSource: order.error_message ? order.error_message : "购买订单失败" };
  if (order?.status === "completed") return { message: `购买完成：${quantity} 个 Plus 服务` };
  return { message: "订单正在处理中，可稍后刷新查看状态。" };
}
