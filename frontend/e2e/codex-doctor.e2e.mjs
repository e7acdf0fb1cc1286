// The Codex doctor's "检查" button in the browser preview, where there is nothing to diagnose.
import assert from "node:assert/strict";
import { screenshot, sleep } from "./harness.mjs";
import { feedbackShows, refreshEnded, startSignedIn } from "./flows-helpers.mjs";

export const tests = [
  {
    name: "codex doctor: 检查 in the browser preview finds nothing",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx);
      assert.equal(await page.getByText("未发现影响 Codex 的问题").count(), 0, "nothing is listed before a run");
      await page.getByRole("button", { name: "检查", exact: true }).click();
      await page.getByText("未发现影响 Codex 的问题").waitFor();
      await screenshot(page, "home-doctor-clear-560x860");
      assert.equal(await page.getByRole("list", { name: "Codex 检查结果" }).count(), 0);
      assert.equal(await page.locator(".feedback.error").count(), 0);
      assert.equal(await page.getByRole("button", { name: "检查", exact: true }).isDisabled(), false);
    },
  },
  {
    name: "codex doctor: a refused one-click setup in the preview does not run it",
    async run(ctx) {
      const { page } = ctx;
      await startSignedIn(ctx);
      await page.getByRole("button", { name: /^一键配置/ }).click();
      await feedbackShows(page, "This action is only available in the desktop client.", { error: true });
      await refreshEnded(page);
      // The preview answers the doctor at once: a run would have shown by now.
      await sleep(300);
      assert.equal(await page.locator(".codex-doctor").innerHTML(), "");
    },
  },
];
