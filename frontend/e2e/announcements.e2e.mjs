// Banners, popups, the referral panel and the one-click configuration.
import assert from "node:assert/strict";
import { clickRefresh } from "./harness.mjs";
import { desktopCallNames, desktopCalls } from "./fake-desktop.mjs";
import { feedbackShows, NEW_USER, refreshEnded, startSignedIn } from "./flows-helpers.mjs";

const popup = (over = {}) => ({
  id: "p1",
  placement: "popup",
  title: "维护通知",
  body: "今晚维护。\n请提前保存。",
  updated_at: "2026-12-01T08:00:00.000Z",
  ...over,
});

export const tests = [
  {
    name: "banners: two banners rotate every 5 seconds and move by hand",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx, {
        scenario: {
          announcements: [
            { id: "b1", placement: "banner", level: "warning", title: "第一条" },
            { id: "b2", placement: "both", title: "第二条", link_url: "https://example.com/x" },
          ],
        },
      });
      // "both" is a popup too; put it away first.
      await page.getByRole("button", { name: "我知道了" }).click();
      const strip = page.locator(".announcement-carousel");
      const position = strip.locator(".announcement-nav span");
      assert.equal(await position.innerText(), "1/2");
      assert.match(await strip.getAttribute("class"), /\bannouncement-warning\b/);
      await strip.locator(".announcement-nav span", { hasText: "2/2" }).waitFor({ timeout: 7000 });
      assert.equal(await strip.locator("strong").innerText(), "第二条");
      assert.equal(await strip.locator("a").innerText(), "查看详情");
      assert.equal(await strip.locator("a").getAttribute("rel"), "noopener noreferrer");
      await page.getByRole("button", { name: "下一条公告" }).click();
      assert.equal(await position.innerText(), "1/2");
      await page.getByRole("button", { name: "上一条公告" }).click();
      assert.equal(await position.innerText(), "2/2");
    },
  },
  {
    name: "banners: a single banner has no navigation",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx);
      const strip = page.locator(".announcement-carousel");
      await strip.waitFor();
      assert.equal(await page.locator(".announcement-nav").count(), 0);
      assert.match(await strip.getAttribute("class"), /\bannouncement-success\b/);
    },
  },
  {
    name: "popup: dismissal survives a reload; an edited announcement shows again",
    async run(ctx) {
      const { page, service } = ctx;
      await startSignedIn(ctx, { scenario: { announcements: [popup()] } });
      const dialog = page.getByRole("dialog", { name: "维护通知" });
      await dialog.waitFor();
      assert.equal(await page.locator(".announcement-dialog-body").innerText(), "今晚维护。\n请提前保存。");
      await page.getByRole("button", { name: "关闭公告" }).click();
      assert.equal(await dialog.count(), 0);
      assert.equal(await page.evaluate(() => localStorage.getItem("cvn_desktop-popup_p1_2026-12-01T08:00:00.000Z")), "1");

      await page.reload();
      await page.getByRole("heading", { name: "Codex 服务助手" }).waitFor();
      await refreshEnded(page);
      assert.equal(await page.getByRole("dialog").count(), 0);

      await service.dev("POST", "/scenario", { announcements: [popup({ updated_at: "2026-12-02T08:00:00.000Z" })] });
      await clickRefresh(page);
      await page.getByRole("dialog", { name: "维护通知" }).waitFor();
    },
  },
  {
    name: "popup: a second popup follows at the next refresh, not at once",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx, { scenario: { announcements: [popup(), popup({ id: "p2", title: "第二个" })] } });
      await page.getByRole("dialog", { name: "维护通知" }).waitFor();
      await page.getByRole("button", { name: "我知道了" }).click();
      assert.equal(await page.getByRole("dialog").count(), 0);
      await clickRefresh(page);
      await page.getByRole("dialog", { name: "第二个" }).waitFor();
    },
  },
  {
    name: "popup: one that cannot be dismissed has no close control and stays",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx, {
        scenario: { announcements: [popup({ dismissible: false, link_url: "https://example.com/m", link_label: "了解详情" })] },
      });
      const dialog = page.getByRole("dialog", { name: "维护通知" });
      await dialog.waitFor();
      assert.equal(await dialog.getByRole("button").count(), 0);
      assert.equal(await dialog.locator("a.announcement-link").innerText(), "了解详情");
      // The header lies under the modal layer; press its refresh button directly.
      await page.evaluate(() => document.querySelector(".actions button.ghost").click());
      await refreshEnded(page);
      await dialog.waitFor();
    },
  },
  {
    name: "referral: the copy button puts the code on the clipboard",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx, { permissions: ["clipboard-read", "clipboard-write"] });
      await page.getByRole("button", { name: "账号", exact: true }).click();
      const panel = page.locator(".invite-panel");
      assert.equal(await panel.locator(".invite-row strong").first().innerText(), "DEMO2026");
      await panel.getByRole("button", { name: "复制推荐码" }).click();
      await feedbackShows(page, "推荐码已复制");
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "DEMO2026");
      assert.match(await panel.innerText(), /1 小时/);
    },
  },
  {
    name: "referral: a refused clipboard asks for a manual copy",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx, {
        initScript: () => {
          Object.defineProperty(navigator, "clipboard", { value: { writeText: () => Promise.reject(new Error("denied")) } });
        },
      });
      await page.getByRole("button", { name: "账号", exact: true }).click();
      await page.getByRole("button", { name: "复制推荐码" }).click();
      await feedbackShows(page, "复制失败，请手动选中推荐码复制。", { error: true });
    },
  },
  {
    name: "referral: a customer without accounts has no code to share",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx, { user: NEW_USER });
      await page.getByRole("button", { name: "账号", exact: true }).click();
      const text = await page.locator(".invite-panel").innerText();
      assert.match(text, /分配正式付费账号后开放邀请权/);
      assert.match(text, /当前账号暂无邀请权/);
      assert.match(text, /未启用/);
      assert.equal(await page.getByRole("button", { name: "复制推荐码" }).count(), 0);
    },
  },
  {
    name: "one-click setup: refused in the browser preview",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx);
      await page.getByRole("button", { name: /^一键配置/ }).click();
      await feedbackShows(page, "This action is only available in the desktop client.", { error: true });
      assert.equal(await page.getByRole("button", { name: /^一键配置/ }).isDisabled(), false);
    },
  },
  {
    name: "one-click setup: in the desktop shell, fresh token, write, status, self-check, refresh",
    async run(ctx) {
      const { page, service } = ctx;
      await startSignedIn(ctx, { desktop: {} });
      const refreshesBefore = (await service.requests("/client/refresh")).length;
      await page.getByRole("button", { name: /^一键配置/ }).click();
      await feedbackShows(page, "Codex 配置已写入，出口 203.0.113.24");
      await page.locator(".status-dot.active", { hasText: "Codex 已可用" }).waitFor();
      const calls = await desktopCalls(page);
      const names = calls.map((call) => call.name);
      const applyAt = names.lastIndexOf("apply_codex_config");
      assert.deepEqual(names.slice(applyAt - 1, applyAt + 2), ["save_session", "apply_codex_config", "get_codex_status"]);
      const refreshed = calls[applyAt - 1].args;
      assert.deepEqual(calls[applyAt].args, { apiBase: service.base, accessToken: refreshed.accessToken, skipRuntime: true });
      assert.equal((await service.requests("/client/refresh")).length, refreshesBefore + 1);
      assert.equal((await service.requests("/client/codex-check")).length, 1);
      // The visible refresh afterwards reads the status once more; the doctor runs once, last.
      assert.ok(names.slice(applyAt + 2).includes("get_codex_status"));
      await page.getByText("未发现影响 Codex 的问题").waitFor();
      const after = await desktopCallNames(page);
      assert.equal(after.at(-1), "diagnose_codex");
      assert.equal(after.filter((name) => name === "diagnose_codex").length, 1);
    },
  },
];
