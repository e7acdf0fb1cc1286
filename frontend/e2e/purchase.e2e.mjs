// Buying, paying through the QR code, following the order, and the guarantee card.
import assert from "node:assert/strict";
import { clickRefresh, signIn, waitForSignIn, waitUntil } from "./harness.mjs";
import { decodePaymentQr, DEMO, feedbackShows, NEW_USER, noDialog, startSignedIn } from "./flows-helpers.mjs";

const SUCCESS = "购买成功，1 个 Plus 服务已交付，账号状态已自动刷新。";

async function buyWithLink(page) {
  await page.getByTitle("确认购买").click();
  await page.getByRole("dialog", { name: "扫码完成付款" }).waitFor();
  return (await page.locator(".payment-order-id").innerText()).replace("订单号：", "").trim();
}

const orderReads = async (service, orderId) =>
  (await service.requests(`/client/orders/${orderId}`)).filter((entry) => entry.method === "GET").length;
const orderPosts = async (service) =>
  (await service.requests("/client/orders")).filter((entry) => entry.method === "POST").length;
const accountCountShows = (page, count) => page.locator(".summary-row strong", { hasText: `${count} 个` }).waitFor();

const stockRefusals = [
  ["an empty stock", { stock: 0 }, 0],
  ["a quantity above the stock", { stock: 1 }, 1],
].map(([name, scenario, extraClicks]) => ({
  name: `purchase: refuses ${name} with the stock text`,
  async run(ctx) {
    const page = await startSignedIn(ctx, { scenario });
    for (let i = 0; i < extraClicks; i += 1) await page.getByLabel("增加购买数量").click();
    await page.getByTitle("确认购买").click();
    await feedbackShows(page, "当前账号库存不足，请联系运营补货后再购买。", { error: true });
    await noDialog(page);
    await waitUntil(async () => !(await page.getByTitle("确认购买").isDisabled()), "the buy button to be usable again");
  },
}));

export const tests = [
  {
    name: "purchase: the QR code carries the payment link; paying on the pay page closes the dialog",
    async run(ctx) {
      const { page, service } = ctx;
      await startSignedIn(ctx);
      const orderId = await buyWithLink(page);
      await feedbackShows(page, "支付二维码已生成。客户端会自动监听订单状态，支付成功后会关闭弹窗并刷新账号。");
      assert.equal(await page.locator(".payment-dialog-copy").innerText(), "购买数量 1 个，应付金额 29.90 元，付款后会自动交付账号。");
      assert.equal(await page.locator(".payment-dialog-status").innerText(), "等待付款，客户端正在自动刷新订单状态");

      const link = `${service.base}/__dev/pay/${orderId}`;
      const qr = await decodePaymentQr(page);
      assert.equal(qr.text, link);
      assert.deepEqual([qr.width, qr.height], [260, 260]);

      // The link opens in a new browsing context that cannot reach back to the client.
      const [payPage] = await Promise.all([
        ctx.context.waitForEvent("page"),
        page.getByRole("button", { name: "打开支付链接" }).click(),
      ]);
      await payPage.waitForLoadState();
      assert.equal(payPage.url(), link);
      assert.equal(await payPage.evaluate(() => window.opener), null);
      await payPage.locator("#pay-button").click();
      await payPage.waitForLoadState();
      await payPage.close();

      await feedbackShows(page, SUCCESS, { timeout: 15_000 });
      await noDialog(page);
      await accountCountShows(page, 3);
    },
  },
  {
    name: "purchase: closed dialog, paid later: success without the dialog coming back",
    async run(ctx) {
      const { page, service } = ctx;
      await startSignedIn(ctx);
      const orderId = await buyWithLink(page);
      await page.getByRole("button", { name: "稍后查看订单" }).click();
      await feedbackShows(page, "支付订单仍在后台监听中，支付成功后会自动刷新账号状态。");
      await noDialog(page);
      await service.dev("POST", `/pay/${orderId}`, {});
      await feedbackShows(page, SUCCESS, { timeout: 15_000 });
      await noDialog(page);
    },
  },
  {
    name: "purchase: window focus reads the order at once",
    async run(ctx) {
      const { page, service } = ctx;
      await startSignedIn(ctx, { scenario: { orderCompleteDelayMs: 0 } });
      const orderId = await buyWithLink(page);
      // Right after a scheduled read the next one is 3000 ms away.
      await waitUntil(async () => (await orderReads(service, orderId)) >= 2, "a scheduled order read", 8000);
      await service.dev("POST", `/pay/${orderId}`, {});
      const before = await orderReads(service, orderId);
      const started = Date.now();
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      await feedbackShows(page, SUCCESS, { timeout: 2500 });
      assert.ok(Date.now() - started < 2500);
      assert.equal(await orderReads(service, orderId), before + 1);
    },
  },
  {
    name: "purchase: a failed order brings the dialog back with its error and ends the watching",
    async run(ctx) {
      const { page, service } = ctx;
      await startSignedIn(ctx, { scenario: { orderPayment: "fail" } });
      const orderId = await buyWithLink(page);
      await page.getByRole("button", { name: "关闭支付弹窗" }).click();
      await noDialog(page);
      await service.dev("POST", `/pay/${orderId}`, {});
      await page.locator(".payment-dialog-status.failed").waitFor({ timeout: 15_000 });
      assert.equal(await page.locator(".payment-dialog-status").innerText(), "订单失败，请查看错误信息");
      const text = "当前可用 IP 不足，请联系运营补充 IP。";
      assert.equal(await page.locator(".payment-dialog-error").innerText(), text);
      await feedbackShows(page, text, { error: true });
      const reads = await orderReads(service, orderId);
      await page.getByRole("button", { name: "稍后查看订单" }).click();
      // The order's error stays in the feedback line (an error hides the closing message).
      await feedbackShows(page, text, { error: true });
      await page.waitForTimeout(3500);
      assert.equal(await orderReads(service, orderId), reads, "no reads after the failure");
      // A new token (here after expiry) does not start watching the failed order again.
      await service.dev("POST", "/expire-tokens", {});
      await clickRefresh(page);
      await waitUntil(async () => (await service.requests("/client/refresh")).length === 1, "a token refresh");
      await page.waitForTimeout(1000);
      await noDialog(page);
      assert.equal(await orderReads(service, orderId), reads, "no reads after the failure");
      // A failed payment does not block buying the same quantity again.
      await page.getByTitle("确认购买").click();
      await waitUntil(async () => (await orderPosts(service)) === 2, "a second order");
    },
  },
  {
    name: "purchase: the same quantity while pending reopens the dialog without a new order",
    async run(ctx) {
      const { page, service } = ctx;
      await startSignedIn(ctx);
      await buyWithLink(page);
      await page.getByRole("button", { name: "稍后查看订单" }).click();
      await page.getByTitle("确认购买").click();
      await page.getByRole("dialog", { name: "扫码完成付款" }).waitFor();
      await feedbackShows(page, "已有支付订单正在监听中，支付成功后会自动关闭弹窗并刷新账号状态。");
      assert.equal(await orderPosts(service), 1);
      // Another quantity is another order, whose payment replaces the old one.
      await page.getByRole("button", { name: "稍后查看订单" }).click();
      await page.getByLabel("增加购买数量").click();
      await page.getByTitle("确认购买").click();
      await page.locator(".payment-dialog-copy", { hasText: "购买数量 2 个，应付金额 59.80 元" }).waitFor();
      assert.equal(await orderPosts(service), 2);
    },
  },
  {
    name: "purchase: sign-out stops the watching; the same customer signing in again finds the payment",
    async run(ctx) {
      const { page, service } = ctx;
      await startSignedIn(ctx);
      const orderId = await buyWithLink(page);
      await page.getByRole("button", { name: "稍后查看订单" }).click();
      await page.getByRole("button", { name: "退出" }).click();
      await waitForSignIn(page);
      const reads = await orderReads(service, orderId);
      await page.waitForTimeout(3500);
      assert.equal(await orderReads(service, orderId), reads, "no reads while signed out");
      await signIn(page, DEMO.email, DEMO.password);
      await waitUntil(async () => (await orderReads(service, orderId)) > reads, "the watching to resume");
      await page.getByTitle("确认购买").click();
      await feedbackShows(page, "已有支付订单正在监听中，支付成功后会自动关闭弹窗并刷新账号状态。");
      assert.equal(await orderPosts(service), 1);
      await service.dev("POST", `/pay/${orderId}`, {});
      await feedbackShows(page, SUCCESS, { timeout: 15_000 });
      await noDialog(page);
    },
  },
  {
    name: "purchase: a pending payment is not handed to the next customer signing in",
    async run(ctx) {
      const { page, service } = ctx;
      await startSignedIn(ctx);
      const orderId = await buyWithLink(page);
      await page.getByRole("button", { name: "稍后查看订单" }).click();
      await page.getByRole("button", { name: "退出" }).click();
      await waitForSignIn(page);
      await signIn(page, NEW_USER.email, NEW_USER.password);
      const reads = await orderReads(service, orderId);
      await page.getByTitle("确认购买").click();
      await waitUntil(async () => (await orderPosts(service)) === 2, "an order of the new customer");
      const newOrderId = (await page.locator(".payment-order-id").innerText()).replace("订单号：", "").trim();
      assert.notEqual(newOrderId, orderId);
      await page.waitForTimeout(3500);
      assert.equal(await orderReads(service, orderId), reads, "the first customer's order is no longer read");
    },
  },
  {
    name: "purchase: without a payment link the order is followed until it completes",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx, { scenario: { orderPayment: "none" } });
      await page.getByTitle("确认购买").click();
      await feedbackShows(page, "购买完成：1 个 Plus 服务", { timeout: 15_000 });
      await noDialog(page);
      await accountCountShows(page, 3);
    },
  },
  ...stockRefusals,
  {
    name: "purchase: typed quantities are clamped and priced",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx);
      const input = page.getByRole("spinbutton", { name: "购买数量" });
      for (const [typed, shown, estimate] of [
        ["150", "100", "100 个账号，预计 ¥2990.00 / 月"],
        ["0", "1", "1 个账号，预计 ¥29.90 / 月"],
        ["3", "3", "3 个账号，预计 ¥89.70 / 月"],
      ]) {
        await input.fill(typed);
        assert.equal(await input.inputValue(), shown, `typed ${typed}`);
        assert.equal(await page.locator(".buy-row .home-action-copy > span").innerText(), estimate);
      }
    },
  },
  {
    name: "guarantee: a low pool offers the earned hour, and activation switches the card",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx, { scenario: { quotas: "near_limit" } });
      const card = page.locator(".guarantee-alert.warning");
      await card.waitFor();
      assert.equal(await card.locator(".guarantee-detail").innerText(), "整体号池 5 小时额度剩余约 8%；可启用已入账的 1 小时保障通道。");
      await card.getByRole("button", { name: "启用 1 小时保障通道" }).click();
      await feedbackShows(page, /^保障通道已启用，至 \S/);
      await page.locator(".guarantee-alert.active", { hasText: "已启用保障通道" }).waitFor();
      assert.equal(await page.getByRole("button", { name: "启用 1 小时保障通道" }).count(), 0);
    },
  },
  {
    name: "guarantee: less than an hour of balance only suggests inviting",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx, { scenario: { quotas: "near_limit", guaranteeSeconds: 3599 } });
      const card = page.locator(".guarantee-alert.info");
      await card.waitFor();
      assert.match(await card.innerText(), /邀请新用户注册，双方各得 1 小时，你的奖励会先入账。/);
      assert.equal(await card.getByRole("button").count(), 0);
    },
  },
  {
    name: "guarantee: a disabled guarantee channel is explained",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx, { scenario: { quotas: "near_limit", guaranteeChannel: "disabled" } });
      await page.getByRole("button", { name: "启用 1 小时保障通道" }).click();
      await feedbackShows(page, "保障通道暂未开启，请联系运营检查保障池配置。", { error: true });
    },
  },
];
