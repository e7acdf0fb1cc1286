// A build with the runtime switch on (not shipped): the runtime step and panel, the repair dialog and
// the repair flow through a stand-in for the native bridge. The suite builds that page itself.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { assertAccessible } from "./axe.mjs";
import { PAGE_PORT, REPO_ROOT, screenshot, servePage } from "./harness.mjs";
import { desktopCallNames } from "./fake-desktop.mjs";
import { feedbackShows, startSignedIn, windowShot } from "./flows-helpers.mjs";

// Built and served once for the suite; the runner's exit ends the server.
let switchedSite = null;

async function switchOnSite(service) {
  if (switchedSite) return switchedSite;
  const outDir = mkdtempSync(join(tmpdir(), "cvn-runtime-switch-"));
  process.once("exit", () => rmSync(outDir, { recursive: true, force: true }));
  execFileSync("npx", ["vite", "build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "error"], {
    cwd: join(REPO_ROOT, "frontend"),
    env: { ...process.env, CVN_API_BASE: service.base, CVN_RUNTIME_SWITCH: "1" },
    stdio: ["ignore", "ignore", "inherit"],
  });
  switchedSite = await servePage({ port: PAGE_PORT + 1, root: outDir });
  return switchedSite;
}

// Node.js and Git missing until ensure_runtime has run, which reports its progress on the way.
const RUNTIME_MISSING = {
  configPath: "",
  runtime: {
    missing: ["node", "git"],
    progress: [
      [{ name: "runtime_progress", step: "extract", done: 21, total: 50 }, 1000],
      [{ name: "runtime_progress", step: "copy", done: 87, total: 100 }, 500],
    ],
  },
};

export const tests = [
  {
    name: "runtime switch: runtime step, panel and repair flow",
    async run(ctx) {
      const { page, service } = ctx;
      const site = await switchOnSite(service);
      await startSignedIn({ ...ctx, site }, { desktop: RUNTIME_MISSING });
      const labels = await page.locator(".flow-step strong").allInnerTexts();
      assert.deepEqual(labels, ["购买账号", "运行环境", "写入配置", "连接自检"]);
      assert.match(await page.locator(".flow-step.active").innerText(), /运行环境/);
      const panel = page.locator(".runtime-panel.warning");
      await panel.waitFor();
      assert.match(await panel.innerText(), /缺少 Node\.js、Git，修复后即可写入配置/);
      assert.equal(await panel.locator(".runtime-check.ok").count(), 1);

      await panel.getByRole("button", { name: "修复运行环境" }).click();
      const dialog = page.getByRole("dialog", { name: "即将为你配置运行环境" });
      await dialog.waitFor();
      assert.match(await dialog.innerText(), /接下来会为你安装或修复 Node\.js、Git。/);
      await windowShot(page, "repair-dialog-560x860");
      await assertAccessible(page, "the repair dialog");
      await page.setViewportSize({ width: 520, height: 720 });
      await windowShot(page, "repair-dialog-520x720");
      const box = await page.locator(".repair-dialog").boundingBox();
      assert.ok(box.x >= 0 && box.x + box.width <= 520 && box.y >= 0 && box.y + box.height <= 720, "the dialog fits the minimum window");

      await dialog.getByRole("button", { name: "开始修复" }).click();
      await page.getByRole("dialog", { name: "正在配置运行环境" }).waitFor();
      await page.getByRole("progressbar", { name: "正在解压 42%" }).waitFor();
      await windowShot(page, "repair-progress-520x720");
      await assertAccessible(page, "the repair dialog at work");
      await page.getByRole("progressbar", { name: "正在复制 87%" }).waitFor();
      assert.match(await page.locator(".repair-dialog-copy").innerText(), /^正在配置 Node\.js、Git，请保持客户端打开。$/);
      await feedbackShows(page, "本机运行环境已修复：Node.js、Git 已就绪");
      assert.equal(await page.getByRole("dialog").count(), 0);
      await page.locator(".runtime-panel:not(.warning)").waitFor();
      const calls = await desktopCallNames(page);
      const ensureAt = calls.indexOf("ensure_runtime");
      assert.ok(ensureAt > 0 && calls[ensureAt - 1] === "get_runtime_status" && calls[ensureAt + 1] === "get_runtime_status");
      assert.match(await page.locator(".flow-step.active").innerText(), /写入配置/);
      await page.setViewportSize({ width: 560, height: 860 });
      await screenshot(page, "home-runtime-switch-560x860");
    },
  },
  {
    name: "runtime switch: cancel closes the dialog without touching the runtime",
    async run(ctx) {
      const { page, service } = ctx;
      const site = await switchOnSite(service);
      await startSignedIn({ ...ctx, site }, { desktop: RUNTIME_MISSING });
      await page.getByRole("button", { name: "修复运行环境" }).click();
      await page.getByRole("button", { name: "取消" }).click();
      assert.equal(await page.getByRole("dialog").count(), 0);
      assert.equal((await desktopCallNames(page)).includes("ensure_runtime"), false);
    },
  },
];

