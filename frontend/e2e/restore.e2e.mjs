// Restoring a Codex backup through a stand-in for the native bridge: the dialog lists the backups,
// restores the chosen one by keyboard, reads the status again and says what it restored; without
// backups the action is disabled; the preview has none.
import assert from "node:assert/strict";
import { assertAccessible } from "./axe.mjs";
import { desktopCallNames, desktopCalls } from "./fake-desktop.mjs";
import { feedbackShows, refreshEnded, startSignedIn, windowShot } from "./flows-helpers.mjs";

// Two backups, newest first; restoring the older one (a ChatGPT login) leaves Codex unconfigured for us.
const BACKUPS = {
  configured: true,
  backups: [
    { timestamp: "20261212093000", config_path: "/home/u/.codex/config.cvn-backup-20261212093000.toml", auth_path: "/home/u/.codex/auth.cvn-backup-20261212093000.json", model_provider: "corvane", has_chatgpt_login: false },
    { timestamp: "20261105180405", config_path: "/home/u/.codex/config.cvn-backup-20261105180405.toml", auth_path: "/home/u/.codex/auth.cvn-backup-20261105180405.json", model_provider: null, has_chatgpt_login: true },
  ],
  restore: { delayMs: 300, stamp: "20261213101010" },
};

// Backup stamps are UTC; the page shows that moment in its local date and time.
const localTime = (page, stamp) =>
  page.evaluate((s) => new Date(Date.UTC(+s.slice(0, 4), +s.slice(4, 6) - 1, +s.slice(6, 8), +s.slice(8, 10), +s.slice(10, 12), +s.slice(12, 14))).toLocaleString(), stamp);

export const tests = [
  ...[
    [520, 720],
    [560, 860],
  ].map(([width, height]) => ({
    name: `restore ${width}x${height}: lists the backups, restores one by keyboard, reads the status again`,
    viewport: { width, height },
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx, { desktop: BACKUPS });
      await page.locator(".status-dot.active").waitFor();
      const open = page.getByRole("button", { name: "恢复", exact: true });
      assert.equal(await open.isDisabled(), false);
      await open.focus();
      await page.keyboard.press("Enter");

      const dialog = page.getByRole("dialog", { name: "恢复以前的 Codex 配置" });
      await dialog.waitFor();
      const [newest, older] = [await localTime(page, "20261212093000"), await localTime(page, "20261105180405")];
      assert.deepEqual(await dialog.locator(".restore-option").allInnerTexts(), [
        `${newest} · corvane`,
        `${older} · 未配置 · 含 ChatGPT 登录`,
      ]);
      await windowShot(page, `restore-dialog-${width}x${height}`);
      await assertAccessible(page, "the restore dialog");
      const box = await page.locator(".restore-dialog").boundingBox();
      assert.ok(box.x >= 0 && box.x + box.width <= width && box.y >= 0 && box.y + box.height <= height, "the dialog fits the window");

      // Focus is on the first backup; the arrow picks the older one, Tab Tab reaches the confirm button.
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("value")), "20261212093000");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("Tab");
      await page.keyboard.press("Tab");
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), "恢复所选备份");
      await page.keyboard.press("Enter");
      await page.getByRole("button", { name: "正在恢复" }).waitFor();

      await feedbackShows(page, `已恢复 ${older} 的 Codex 配置`);
      await dialog.waitFor({ state: "detached" });
      await page.locator(".status-dot:not(.active)", { hasText: "Codex 未配置" }).waitFor();
      const names = await desktopCallNames(page);
      const at = names.indexOf("restore_codex_backup");
      assert.deepEqual(names.slice(at, at + 3), ["restore_codex_backup", "get_codex_status", "list_codex_backups"]);
      assert.deepEqual((await desktopCalls(page))[at].args, { timestamp: "20261105180405" });
      // Focus went back to the button that opened the dialog.
      await page.waitForFunction(() => document.activeElement?.textContent === "恢复");
    },
  })),
  {
    name: "restore: Escape closes the dialog without restoring",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx, { desktop: BACKUPS });
      await page.getByRole("button", { name: "恢复", exact: true }).click();
      await page.getByRole("dialog").waitFor();
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      assert.equal((await desktopCallNames(page)).includes("restore_codex_backup"), false);
    },
  },
  {
    name: "restore: the browser preview has no backups, so the action is disabled and says why",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx);
      await refreshEnded(page);
      const open = page.getByRole("button", { name: "恢复", exact: true });
      assert.equal(await open.isDisabled(), true);
      assert.equal(await open.getAttribute("title"), "还没有可恢复的备份");
    },
  },
];
