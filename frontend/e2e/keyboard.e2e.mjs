// The keyboard alone: sign-in, one-click setup in the desktop shell, a purchase with its payment dialog,
// and the account page, each control reached with Tab, shown with a focus ring and used with Enter,
// Space or Escape. The screens on the way pass the accessibility audit.
import assert from "node:assert/strict";
import { assertAccessible } from "./axe.mjs";
import { installFakeDesktop } from "./fake-desktop.mjs";
import { DEMO, feedbackShows, refreshEnded } from "./flows-helpers.mjs";
import { waitForDashboard, waitForSignIn } from "./harness.mjs";

const focused = (locator) => locator.evaluate((element) => element === document.activeElement);

/** The focused element's ring: the outline the keyboard focus style draws. */
const focusRing = (page) =>
  page.evaluate(() => {
    const style = getComputedStyle(document.activeElement);
    return { style: style.outlineStyle, width: style.outlineWidth, colour: style.outlineColor };
  });

/**
 * Presses Tab (Shift+Tab with `back`) until `target` has the focus, then checks that it shows the ring
 * in `colour`. Fails when it is not reached within `limit` presses.
 */
async function tabTo(page, target, { back = false, limit = 40, colour = "rgb(33, 108, 85)" } = {}) {
  for (let presses = 0; presses < limit; presses += 1) {
    await page.keyboard.press(back ? "Shift+Tab" : "Tab");
    if (await focused(target)) {
      assert.deepEqual(await focusRing(page), { style: "solid", width: "2px", colour }, "a visible focus ring");
      return presses + 1;
    }
  }
  throw new Error(`${target} not reached with the keyboard in ${limit} presses`);
}

export const tests = [
  {
    name: "keyboard: sign in, one-click setup, purchase and the account page",
    async run(ctx) {
      const { page, site, context } = ctx;
      // In the desktop shell, so that one-click setup runs; Codex is not set up yet.
      await context.addInitScript(installFakeDesktop, {});
      await page.goto(site.url);
      await waitForSignIn(page);
      await assertAccessible(page, "the sign-in screen");

      // Sign-in: the mode switch, the two fields, Enter submits.
      const register = page.getByRole("group", { name: "登录方式" }).getByRole("button", { name: "注册" });
      await tabTo(page, register);
      await page.keyboard.press("Space");
      assert.equal(await register.getAttribute("aria-pressed"), "true");
      await page.getByLabel("推荐码（可选，注册后立即体验 1 小时）").waitFor();
      const login = page.getByRole("group", { name: "登录方式" }).getByRole("button", { name: "登录" });
      await tabTo(page, login, { back: true });
      await page.keyboard.press("Enter");
      assert.equal(await login.getAttribute("aria-pressed"), "true");
      await tabTo(page, page.getByLabel("邮箱", { exact: true }));
      await page.keyboard.type(DEMO.email);
      await tabTo(page, page.getByLabel("密码", { exact: true }));
      await page.keyboard.type(DEMO.password);
      await page.keyboard.press("Enter");
      await waitForDashboard(page);
      await refreshEnded(page);

      // One-click setup from the configure row.
      const configure = page.locator(".config-row");
      await tabTo(page, configure);
      await page.keyboard.press("Enter");
      await feedbackShows(page, "Codex 配置已写入");
      await page.locator(".status-dot.active").waitFor();
      await refreshEnded(page);

      // Purchase: the quantity from the keyboard, the dialog takes focus and keeps it, Escape closes it
      // and focus is back on the buy button. Inside the buy row the ring is white.
      await tabTo(page, page.getByLabel("增加购买数量"), { back: true, colour: "rgb(255, 255, 255)" });
      await page.keyboard.press("Enter");
      assert.equal(await page.getByRole("spinbutton", { name: "购买数量" }).inputValue(), "2");
      const buy = page.getByRole("button", { name: "确认购买" });
      await tabTo(page, buy, { colour: "rgb(255, 255, 255)" });
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", { name: "扫码完成付款" });
      await dialog.waitFor();
      await page.locator(".payment-qr-box img").waitFor();
      assert.equal(await dialog.evaluate((element) => element.contains(document.activeElement)), true, "focus moved into the dialog");
      for (let i = 0; i < 5; i += 1) {
        await page.keyboard.press(i % 2 ? "Shift+Tab" : "Tab");
        assert.equal(await dialog.evaluate((element) => element.contains(document.activeElement)), true, "Tab stays in the dialog");
      }
      await assertAccessible(page, "the payment dialog");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "确认购买");
      await refreshEnded(page);

      // The account page and back.
      await tabTo(page, page.getByRole("button", { name: "账号", exact: true }), { back: true });
      await page.keyboard.press("Enter");
      await page.getByRole("heading", { name: "账号管理" }).waitFor();
      await page.locator(".account-card").waitFor();
      await assertAccessible(page, "the account page");
      const back = page.getByRole("button", { name: "返回" });
      await tabTo(page, back, { back: true });
      await page.keyboard.press("Enter");
      await page.getByRole("heading", { name: "Codex 服务助手" }).waitFor();
    },
  },
];
