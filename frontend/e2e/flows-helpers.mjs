// Helpers of the purchase, announcement, referral and setup tests, on top of ./harness.mjs.
import assert from "node:assert/strict";
import jsQR from "jsqr";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { installFakeDesktop } from "./fake-desktop.mjs";
import { DEMO, SCREENSHOT_DIR, signIn, waitUntil } from "./harness.mjs";

export { DEMO };
export const NEW_USER = { email: "new@corvane.test", password: "new-pass-123" };

/**
 * Sets scenario settings, opens the page and signs in; waits for the first data refresh to end.
 * `desktop`: the page runs in the desktop shell, with the fake bridge of ./fake-desktop.mjs set up
 * with these options; without it the page is the browser preview.
 */
export async function startSignedIn({ service, site, page, context }, { scenario, user = DEMO, permissions, desktop, initScript } = {}) {
  if (scenario) await service.dev("POST", "/scenario", scenario);
  if (permissions) await context.grantPermissions(permissions, { origin: new URL(site.url).origin });
  if (desktop) await context.addInitScript(installFakeDesktop, desktop);
  if (initScript) await context.addInitScript(initScript);
  await page.goto(site.url);
  await signIn(page, user.email, user.password);
  await refreshEnded(page);
  return page;
}

export async function refreshEnded(page) {
  await waitUntil(async () => !(await page.getByRole("button", { name: "刷新" }).isDisabled()), "the refresh to end", 15_000);
}

/** The feedback line once it shows `text` (a string or pattern); `error` asks for the error style. */
export async function feedbackShows(page, text, { error = false, timeout = 10_000 } = {}) {
  const box = page.locator(error ? ".feedback.error" : ".feedback", { hasText: text });
  await box.waitFor({ timeout });
  return box;
}

export async function noDialog(page) {
  assert.equal(await page.getByRole("dialog").count(), 0, "no dialog is shown");
}

/** Reads the QR image of the payment dialog in the page and decodes it here. */
export async function decodePaymentQr(page) {
  const image = page.locator(".payment-qr-box img");
  await image.waitFor();
  const pixels = await image.evaluate(async (img) => {
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(img, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height);
    return { width: data.width, height: data.height, data: Array.from(data.data) };
  });
  const code = jsQR(Uint8ClampedArray.from(pixels.data), pixels.width, pixels.height);
  return { text: code ? code.data : null, width: pixels.width, height: pixels.height };
}

/** Screenshot of the window as the customer sees it (a modal layer covers only the window). */
export async function windowShot(page, name) {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  await page.screenshot({ path: join(SCREENSHOT_DIR, `${name}.png`) });
}
