// Sign-in, session lifecycle and dashboard, end to end against the substitute service.
import assert from "node:assert/strict";
import {
  DEMO,
  clickRefresh,
  createUser,
  feedbackText,
  screenshot,
  seedPreviewSession,
  signIn,
  registerUser,
  waitForDashboard,
  waitForSignIn,
  waitUntil,
} from "./harness.mjs";

const EXPIRED = "登录状态已过期，请重新登录";

async function summaryValue(page, label) {
  const row = page.locator(".summary-row", { hasText: label });
  return ((await row.locator("strong").textContent()) ?? "").trim();
}

async function serviceUsage(service, { email, password }) {
  const login = await service.api("POST", "/client/login", { email, password });
  return service.api("GET", "/client/accounts/usage", undefined, login.access_token);
}

export const tests = [
  {
    name: "register with the e-mail code, sign out, sign in again",
    async run({ page, service, site }) {
      await page.goto(site.url);
      const email = "fresh.user@corvane.test";
      await registerUser(page, service, { email, password: "fresh-pass-1", referral: "DEMO2026" });
      assert.equal(await feedbackText(page), "注册完成");
      // the referral gave a trial: the service says so, and so does the channel row
      const me = (await service.dev("GET", `/users?email=${encodeURIComponent(email)}`)).user;
      assert.ok(me, "the service knows the new user");
      await waitUntil(async () => (await summaryValue(page, "当前通道")).startsWith("体验通道 · 至 "), "the trial channel");
      const register = await service.requests("/client/register");
      assert.equal(register.length, 1);

      await page.getByRole("button", { name: "退出" }).click();
      await waitForSignIn(page);
      assert.equal(await page.getByLabel("邮箱", { exact: true }).inputValue(), email);
      assert.equal(await feedbackText(page), "");
      // the form stays in the mode last used
      await page.getByRole("button", { name: "注册并进入" }).waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem("cvn.desktop.session.prod")), null);

      await signIn(page, email, "fresh-pass-1");
      assert.equal(await feedbackText(page), "已登录");
    },
  },
  {
    name: "a wrong e-mail code is refused with the error text",
    async run({ page, service, site }) {
      await page.goto(site.url);
      await waitForSignIn(page);
      await page.getByRole("group", { name: "登录方式" }).getByRole("button", { name: "注册" }).click();
      await page.getByLabel("邮箱", { exact: true }).fill("typo@corvane.test");
      await page.getByRole("button", { name: "发送验证码" }).click();
      const { code } = await waitUntil(() => service.dev("GET", "/email-code?email=typo%40corvane.test"), "a code");
      await waitUntil(async () => (await feedbackText(page)) === "验证码已发送，请检查邮箱", "the sent message");
      // the button counts down instead of offering another code
      await waitUntil(async () => /^\d+s$/.test(((await page.locator(".code-button").textContent()) ?? "").trim()), "the cooldown");
      assert.ok(await page.locator(".code-button").isDisabled());
      const wrong = code === "000000" ? "111111" : "000000";
      await page.getByLabel("邮箱验证码").fill(`${wrong}99`);
      assert.equal(await page.getByLabel("邮箱验证码").inputValue(), wrong);
      await page.getByLabel("密码", { exact: true }).fill("typo-pass-1");
      await page.getByRole("button", { name: "注册并进入" }).click();
      await waitUntil(async () => (await feedbackText(page)) === "验证码错误或已失效。", "the refusal text");
      assert.equal(await page.locator(".feedback.error").count(), 1);
    },
  },
  {
    name: "dashboard values match the service's data",
    async run({ page, service, site }) {
      await page.goto(site.url);
      await signIn(page, DEMO.email, DEMO.password);
      const usage = await serviceUsage(service, DEMO);
      assert.equal(usage.items.length, 2);

      assert.equal(await summaryValue(page, "我的账号"), "2 个");
      assert.equal(await summaryValue(page, "当前通道"), "私有渠道");
      assert.equal(await summaryValue(page, "限额状态"), "正常");
      assert.equal(await summaryValue(page, "最近订单"), "已完成");
      assert.equal((await page.locator(".status-dot").textContent())?.trim(), "Codex 未配置");
      // a prod build shows neither the channel badge nor the API base line
      assert.equal(await page.locator(".release-badge, .release-api").count(), 0);
      assert.equal((await page.locator(".home-card-head p").textContent())?.trim(), DEMO.email);
      // accounts held and Codex not configured: the second step is the current one
      const steps = page.getByRole("list", { name: "配置流程" }).locator(".flow-step");
      assert.deepEqual(await steps.evaluateAll((els) => els.map((el) => el.className)), [
        "flow-step done",
        "flow-step active",
        "flow-step",
      ]);

      await page.getByRole("button", { name: "账号", exact: true }).click();
      await page.getByRole("heading", { name: "账号管理" }).waitFor();
      assert.equal((await page.locator(".account-page-indicator").textContent())?.trim(), "1 / 2");
      for (const [position, account] of usage.items.entries()) {
        const card = page.locator(".account-card");
        assert.equal((await card.locator(".account-card-head strong").textContent())?.trim(), account.alias);
        const five = account.quotas.five_hour;
        const headline = (await card.locator(".quota-block").first().locator(".quota-title strong").textContent())?.trim();
        assert.equal(headline, `${Math.min(100, Math.max(0, five.remaining_percent)).toFixed(0)}%`);
        const fill = await card.locator(".quota-track span").first().evaluate((el) => el.style.width);
        assert.equal(fill, `${Math.min(100, Math.max(0, five.used_percent))}%`);
        assert.equal(
          (await card.locator(".metric.success").textContent())?.trim(),
          `成功 ${account.success ?? 0}`,
        );
        if (position === 0) await page.getByRole("button", { name: "下一个账号" }).click();
      }
      assert.equal((await page.locator(".account-page-indicator").textContent())?.trim(), "2 / 2");
      await page.getByRole("button", { name: "下一个账号" }).click();
      assert.equal((await page.locator(".account-page-indicator").textContent())?.trim(), "1 / 2");
      await page.getByRole("button", { name: "返回" }).click();
      await waitForDashboard(page);
    },
  },
  {
    name: "a visible refresh shows the service's new state",
    async run({ page, service, site }) {
      await page.goto(site.url);
      await signIn(page, DEMO.email, DEMO.password);
      assert.equal(await summaryValue(page, "我的账号"), "2 个");
      await createUser(service, { email: DEMO.email, accounts: 3 });
      await service.dev("POST", "/scenario", { quotas: ["normal", "limited", "normal"] });
      const before = (await service.requests("/client/me")).length;
      await clickRefresh(page);
      assert.equal(await summaryValue(page, "我的账号"), "3 个");
      assert.equal(await summaryValue(page, "限额状态"), "限额中");
      assert.equal((await service.requests("/client/me")).length, before + 1);
      const usage = await service.requests("/client/accounts/usage");
      assert.ok(usage.every((r) => r.query.includes("force=1")), "usage is always read with force=1");
    },
  },
  {
    name: "an expired token is refreshed once and the data stays",
    async run({ page, service, site }) {
      await page.goto(site.url);
      await signIn(page, DEMO.email, DEMO.password);
      await service.dev("POST", "/expire-tokens", { email: DEMO.email });
      await service.dev("POST", "/requests/clear");
      await createUser(service, { email: DEMO.email, accounts: 4 });
      await clickRefresh(page);
      assert.equal(await feedbackText(page), "已登录");
      assert.equal(await summaryValue(page, "我的账号"), "4 个");
      assert.equal((await service.requests("/client/refresh")).length, 1, "one refresh for all seven requests");
      const me = await service.requests("/client/me");
      assert.deepEqual(me.map((r) => r.status), [401, 200]);
      // the renewed session was stored: a reload signs in with it, without another refresh
      await page.reload();
      await waitForDashboard(page);
      await waitUntil(async () => (await summaryValue(page, "我的账号")) === "4 个", "the restored data");
      assert.equal((await service.requests("/client/refresh")).length, 1);
    },
  },
  {
    // The service rotates refresh tokens and allows no second use: a 401 that comes back after
    // the shared refresh ended must be retried with the new token, not refresh again.
    name: "a 401 that arrives after the refresh ended is retried with the new token",
    async run({ page, service, site }) {
      await page.goto(site.url);
      await signIn(page, DEMO.email, DEMO.password);
      await service.dev("POST", "/expire-tokens", { email: DEMO.email });
      await service.dev("POST", "/requests/clear");
      let lateOnce = true;
      await page.route("**/client/accounts/usage*", async (route) => {
        const response = await route.fetch();
        if (lateOnce && response.status() === 401) {
          lateOnce = false;
          await waitUntil(async () => (await service.requests("/client/refresh")).some((r) => r.status === 200), "the shared refresh");
          await new Promise((resolve) => setTimeout(resolve, 200));
        }
        await route.fulfill({ response });
      });
      await clickRefresh(page);
      assert.equal(lateOnce, false, "one usage answer was held back until the refresh ended");
      assert.equal(await feedbackText(page), "已登录");
      const refreshes = await service.requests("/client/refresh");
      assert.deepEqual(refreshes.map((r) => r.status), [200], "exactly one refresh");
      const usage = await service.requests("/client/accounts/usage");
      assert.deepEqual(usage.map((r) => r.status), [401, 200], "the late request was sent again and answered");
    },
  },
  {
    name: "a failed refresh lands on the sign-in screen",
    async run({ page, service, site }) {
      await page.goto(site.url);
      await signIn(page, DEMO.email, DEMO.password);
      await service.dev("POST", "/expire-tokens", { email: DEMO.email, refresh: true });
      await service.dev("POST", "/requests/clear");
      await page.getByRole("button", { name: "刷新" }).click();
      await waitForSignIn(page);
      await waitUntil(async () => (await feedbackText(page)) === EXPIRED, "the expiry text");
      assert.equal(await page.getByLabel("邮箱", { exact: true }).inputValue(), DEMO.email);
      assert.equal((await service.requests("/client/refresh")).length, 1);
      assert.equal(await page.evaluate(() => localStorage.getItem("cvn.desktop.session.prod")), null);
      await page.reload();
      await waitForSignIn(page);
      assert.equal(await feedbackText(page), "");
    },
  },
  {
    name: "a reload restores the session without signing in",
    async run({ page, service, site }) {
      await page.goto(site.url);
      await signIn(page, DEMO.email, DEMO.password);
      await service.dev("POST", "/requests/clear");
      await page.reload();
      await waitForDashboard(page);
      await waitUntil(async () => (await summaryValue(page, "我的账号")) === "2 个", "the dashboard data");
      assert.equal((await service.requests("/client/login")).length, 0);
      assert.equal((await service.requests("/client/pool")).length, 1);
    },
  },
  {
    name: "a stored session from the preview store is taken over at start",
    async run({ page, service, site }) {
      await page.goto(site.url);
      await waitForSignIn(page);
      await seedPreviewSession(page, service, DEMO.email);
      await page.reload();
      await waitForDashboard(page);
      await waitUntil(async () => (await summaryValue(page, "我的账号")) === "2 个", "the dashboard data");
    },
  },
  {
    name: "screenshots at the minimum and default window sizes",
    async run({ page, service, site }) {
      for (const [width, height] of [
        [520, 720],
        [560, 860],
      ]) {
        await page.setViewportSize({ width, height });
        await page.goto(site.url);
        await waitForSignIn(page);
        await page.getByRole("group", { name: "登录方式" }).getByRole("button", { name: "注册" }).click();
        await screenshot(page, `sign-in-register-${width}x${height}`);
        await page.getByRole("group", { name: "登录方式" }).getByRole("button", { name: "登录" }).click();
        await screenshot(page, `sign-in-${width}x${height}`);
        await signIn(page, DEMO.email, DEMO.password);
        await waitUntil(async () => (await summaryValue(page, "我的账号")) === "2 个", "the dashboard data");
        await screenshot(page, `dashboard-${width}x${height}`);
        await page.getByRole("button", { name: "账号", exact: true }).click();
        await page.getByRole("heading", { name: "账号管理" }).waitFor();
        await screenshot(page, `account-${width}x${height}`);
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
        assert.equal(overflow, false, `no horizontal scrolling at ${width} x ${height}`);
        await page.getByRole("button", { name: "退出" }).click();
        await waitForSignIn(page);
      }
    },
  },
];
