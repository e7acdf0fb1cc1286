import { describe, expect, it, vi } from "vitest";
import { followUnpaidOrder, unpaidOutcome, UNPAID_READ_DELAY_MS } from "./unpaidOrder";

describe("followUnpaidOrder", () => {
  it.each([
    ["completes on the third read", ["pending", "processing", "completed"], 3, "completed"],
    ["fails on the first read", ["failed"], 1, "failed"],
    ["never settles: stops after 30 reads", Array(40).fill("processing"), 30, "processing"],
  ])("%s", async (_name, statuses, reads, last) => {
    const queue = [...statuses];
    const readOrder = vi.fn(async () => ({ id: 5, status: queue.shift() }));
    const waits: number[] = [];
    const order = await followUnpaidOrder(readOrder, async (ms) => { waits.push(ms); });
    expect(readOrder).toHaveBeenCalledTimes(reads);
    expect(waits).toEqual(Array(reads).fill(UNPAID_READ_DELAY_MS));
    expect(order?.status).toBe(last);
  });

  it("a failing read ends the follow-up with that failure", async () => {
    const readOrder = vi.fn().mockResolvedValueOnce({ status: "pending" }).mockRejectedValueOnce(new Error("HTTP 500"));
    await expect(followUnpaidOrder(readOrder, async () => {})).rejects.toThrow("HTTP 500");
  });
});

describe("unpaidOutcome", () => {
  it.each([
    [{ status: "failed", error_message: "insufficient inventory" }, { errorSource: "insufficient inventory" }],
    [{ status: "failed" }, { errorSource: "购买订单失败" }],
    [{ status: "completed" }, { message: "购买完成：3 个 Plus 服务" }],
    [{ status: "processing" }, { message: "订单正在处理中，可稍后刷新查看状态。" }],
    [null, { message: "订单正在处理中，可稍后刷新查看状态。" }],
  ])("%j", (order, expected) => {
    expect(unpaidOutcome(order, 3)).toEqual(expected);
  });
});
