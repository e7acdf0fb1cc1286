import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";
import { errorOf, sleep, startService } from "./harness.mjs";

let svc;
before(async () => {
  svc = await startService();
});
after(() => svc.close());
beforeEach(async () => {
  await svc.post("/__dev/reset", {});
  await svc.scenario({ orderCompleteDelayMs: 150 });
});

const buy = (token, quantity, extra = {}) =>
  svc.post("/client/orders", { action: "buy", plan_id: "plus-monthly", quantity, ...extra }, token);

async function waitForStatus(token, id, wanted) {
  for (let i = 0; i < 40; i += 1) {
    const r = await svc.get(`/client/orders/${id}`, token);
    if (wanted.includes(r.json.status)) return r.json;
    await sleep(25);
  }
  assert.fail(`order ${id} never reached ${wanted}`);
}

describe("buying accounts", () => {
  test("pay through the link: pending → paid/processing → completed, accounts assigned", async () => {
    const u = await svc.user({ email: "buyer@example.test" });
    const plans = await svc.get("/client/plans", u.token);
    assert.equal(plans.json.items[0].id, "plus-monthly");
    assert.equal(plans.json.items[0].unit_price_usd, 29.9);

    const bought = await buy(u.token, 3);
    assert.equal(bought.status, 200, bought.text);
    const id = bought.json.order_id;
    assert.equal(bought.json.status, "pending");
    assert.equal(bought.json.payment_url, `${svc.base}/__dev/pay/${id}`);
    assert.equal(bought.json.payment_amount_usd, 89.7);
    assert.equal((await svc.get("/client/plans", u.token)).json.items[0].stock, 17, "stock held for the order");

    // Not paid: it stays pending however long one waits.
    await sleep(250);
    const unpaid = await svc.get(`/client/orders/${id}`, u.token);
    assert.equal(unpaid.json.status, "pending");
    assert.equal(unpaid.json.payment_status, "created");

    const page = await fetch(bought.json.payment_url);
    const html = await page.text();
    assert.equal(page.status, 200);
    assert.match(page.headers.get("content-type"), /text\/html/);
    assert.ok(html.includes(id) && html.includes('id="pay-button"'), "page names the order and offers to pay");

    const paid = await svc.post(`/__dev/pay/${id}`, {});
    assert.equal(paid.status, 200, paid.text);
    assert.equal(paid.json.status, "processing");
    assert.equal(paid.json.payment_status, "paid");
    assert.equal(errorOf(await svc.post(`/__dev/pay/${id}`, {})).code, "order_not_payable");

    const done = await waitForStatus(u.token, id, ["completed", "failed"]);
    assert.equal(done.status, "completed");
    assert.equal((await svc.get("/client/pool", u.token)).json.count, 3);
    assert.equal((await svc.get("/client/accounts/usage?force=1", u.token)).json.items.length, 3);
    const me = await svc.get("/client/me", u.token);
    assert.equal(me.json.service_mode, "private");
    const orders = await svc.get("/client/orders", u.token);
    assert.equal(orders.json.items[0].id, id, "newest first");
    assert.equal(orders.json.items[0].quantity, 3);
  });

  test("the pay page's button pays and comes back to the page", async () => {
    const u = await svc.user({ email: "form@example.test" });
    const { order_id: id } = (await buy(u.token, 1)).json;
    const r = await fetch(`${svc.base}/__dev/pay/${id}`, {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: "",
      redirect: "manual",
    });
    assert.equal(r.status, 303);
    assert.match(r.headers.get("location"), new RegExp(`^/__dev/pay/${id}\\?message=`));
    const order = await svc.get(`/client/orders/${id}`, u.token);
    assert.equal(order.json.payment_status, "paid");
  });

  test("a delivery that lags behind the payment reads pending but paid first", async () => {
    await svc.scenario({ paidPendingMs: 200 });
    const u = await svc.user({ email: "lag@example.test" });
    const { order_id: id } = (await buy(u.token, 1)).json;
    const paid = await svc.post(`/__dev/pay/${id}`, {});
    assert.deepEqual([paid.json.status, paid.json.payment_status], ["pending", "paid"]);
    assert.equal(errorOf(await svc.post(`/__dev/pay/${id}`, {})).code, "order_not_payable", "paid once only");
    const seen = new Set();
    for (let i = 0; i < 60 && !seen.has("completed"); i += 1) {
      seen.add((await svc.get(`/client/orders/${id}`, u.token)).json.status);
      await sleep(10);
    }
    assert.deepEqual([...seen], ["pending", "processing", "completed"]);
  });

  test("orders without payment settle by themselves", async () => {
    await svc.scenario({ orderPayment: "none" });
    const u = await svc.user({ email: "free@example.test", accounts: 1 });
    const bought = await buy(u.token, 2);
    assert.equal(bought.status, 200, bought.text);
    assert.equal("payment_url" in bought.json, false);
    assert.equal("payment_amount_usd" in bought.json, false);
    assert.equal(bought.json.status, "processing");
    const done = await waitForStatus(u.token, bought.json.order_id, ["completed", "failed"]);
    assert.equal(done.status, "completed");
    assert.equal((await svc.get("/client/pool", u.token)).json.count, 3);
  });

  test("a failing delivery ends the order failed with its message and gives the stock back", async () => {
    await svc.scenario({ orderPayment: "fail", orderErrorMessage: "cliproxy_reload_failed: reload timed out" });
    const u = await svc.user({ email: "unlucky@example.test" });
    const { order_id: id, payment_url: url } = (await buy(u.token, 4)).json;
    assert.ok(url, "a failing order is still paid through the link");
    assert.equal((await svc.get("/client/plans", u.token)).json.items[0].stock, 16);
    await svc.post(`/__dev/pay/${id}`, {});
    const done = await waitForStatus(u.token, id, ["completed", "failed"]);
    assert.equal(done.status, "failed");
    assert.equal(done.payment_status, "paid");
    assert.equal(done.error_message, "cliproxy_reload_failed: reload timed out");
    assert.equal((await svc.get("/client/pool", u.token)).json.count, 0);
    assert.equal((await svc.get("/client/plans", u.token)).json.items[0].stock, 20);

    // Naming a payment mode alone makes orders succeed again.
    await svc.scenario({ orderPayment: "link" });
    const next = (await buy(u.token, 1)).json.order_id;
    await svc.post(`/__dev/pay/${next}`, {});
    assert.equal((await waitForStatus(u.token, next, ["completed", "failed"])).status, "completed");
  });

  test("refused purchases", async () => {
    const u = await svc.user({ email: "picky@example.test" });
    const cases = [
      [{ quantity: 0 }, 400, "invalid_quantity", "quantity must be between 1 and 100"],
      [{ quantity: 101 }, 400, "invalid_quantity", "quantity must be between 1 and 100"],
      [{ quantity: 1.5 }, 400, "invalid_quantity", "quantity must be between 1 and 100"],
      [{ quantity: "2" }, 400, "invalid_quantity", "quantity must be between 1 and 100"],
      [{ quantity: 1, action: "renew" }, 400, "unsupported_action", "unsupported order action renew"],
      [{ quantity: 1, plan_id: "gold" }, 404, "plan_not_found", "plan not found"],
      [{ quantity: 21 }, 409, "insufficient_inventory", "insufficient inventory"],
    ];
    for (const [extra, status, code, message] of cases) {
      const r = await buy(u.token, extra.quantity, extra);
      assert.deepEqual(errorOf(r), { status, code, message }, JSON.stringify(extra));
    }
    await svc.scenario({ stock: 0 });
    const empty = await buy(u.token, 1);
    assert.equal(errorOf(empty).code, "insufficient_inventory");
    assert.equal(empty.json.error.detail, "0 accounts in stock, 1 requested");
    assert.equal((await svc.get("/client/orders", u.token)).json.items.length, 0, "no order made by a refusal");
  });

  test("an order is visible to its owner only", async () => {
    const owner = await svc.user({ email: "owner@example.test" });
    const stranger = await svc.user({ email: "stranger@example.test" });
    const { order_id: id } = (await buy(owner.token, 1)).json;
    assert.equal((await svc.get(`/client/orders/${id}`, owner.token)).status, 200);
    assert.equal(errorOf(await svc.get(`/client/orders/${id}`, stranger.token)).code, "order_not_found");
    assert.equal((await svc.get("/client/orders", stranger.token)).json.items.length, 0);
  });
});

describe("guarantee time", () => {
  test("activation spends one hour of balance; a second call reports it already active", async () => {
    await svc.scenario({ tokenTtlSeconds: 86400 }); // the session outlives the clock jump below
    const u = await svc.user({ email: "g@example.test", accounts: 1, available_guarantee_seconds: 5400 });
    const first = await svc.post("/client/guarantee/activate", {}, u.token);
    assert.equal(first.status, 200, first.text);
    assert.equal(first.json.already_active, false);
    const ends = Date.parse(first.json.active_guarantee_expires_at) - Date.now();
    assert.ok(ends > 3500_000 && ends <= 3600_000, `about one hour, got ${ends}`);
    assert.equal(first.json.available_guarantee_seconds, 1800);
    assert.equal((await svc.get("/client/me", u.token)).json.service_mode, "guarantee");

    const second = await svc.post("/client/guarantee/activate", {}, u.token);
    assert.equal(second.json.already_active, true);
    assert.equal(second.json.available_guarantee_seconds, 1800, "nothing spent twice");

    // After the hour the user is back on the private channel and 1800 s are not enough.
    await svc.post("/__dev/advance-clock", { seconds: 3601 });
    assert.equal((await svc.get("/client/me", u.token)).json.service_mode, "private");
    assert.equal(errorOf(await svc.post("/client/guarantee/activate", {}, u.token)).code, "guarantee_balance_insufficient");
  });

  test("refusals: no paid account, no balance, channel disabled", async () => {
    const unpaid = await svc.user({ email: "u@example.test", accounts: 0, available_guarantee_seconds: 3600 });
    const broke = await svc.user({ email: "b@example.test", accounts: 1 });
    assert.deepEqual(errorOf(await svc.post("/client/guarantee/activate", {}, unpaid.token)), {
      status: 403,
      code: "paid_required",
      message: "guarantee channel requires an assigned paid account",
    });
    assert.equal(errorOf(await svc.post("/client/guarantee/activate", {}, broke.token)).code, "guarantee_balance_insufficient");
    await svc.scenario({ guaranteeSeconds: 7200, guaranteeChannel: "disabled" });
    assert.deepEqual(errorOf(await svc.post("/client/guarantee/activate", {}, broke.token)), {
      status: 503,
      code: "guarantee_activator_unavailable",
      message: "guarantee channel is disabled",
    });
    await svc.scenario({ guaranteeChannel: "enabled" });
    assert.equal((await svc.post("/client/guarantee/activate", {}, broke.token)).status, 200);
  });
});
