// Browser end-to-end harness: the built page (dist/) served by a small static server, the substitute
// service on its own port, and Debian's chromium driven by playwright-core. Flow tests reuse these helpers.
import { createReadStream, existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { sleep, startServiceProcess, waitUntil } from "../../service/harness.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
export const REPO_ROOT = resolve(HERE, "../..");
export const DIST_DIR = join(REPO_ROOT, "dist");
export const SCREENSHOT_DIR = join(REPO_ROOT, "frontend/test-results/screens");

export const SERVICE_PORT = Number(process.env.CVN_TEST_PORT ?? 18787);
export const PAGE_PORT = Number(process.env.CVN_PAGE_PORT ?? 18788);

export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export { DEMO, sleep, waitUntil } from "../../service/harness.mjs";

// ---------------------------------------------------------------- substitute service

/**
 * Starts the substitute service on `port` (service/harness.mjs) and waits until it answers. Returns
 * a handle with `base`, the control helpers `dev(method, path, body)`, `api(method, path, body, token)`
 * and `stop()`.
 */
export async function startService({ port = SERVICE_PORT, args = [] } = {}) {
  const service = await startServiceProcess({ port, args });
  return {
    base: service.base,
    port,
    output: service.output,
    dev: service.control,
    api: service.ok,
    reset: (seed) => service.ok("POST", "/__dev/reset", seed ? { seed } : {}),
    requests: service.requests,
    stop: service.stop,
  };
}

// ---------------------------------------------------------------- static page server

const MIME = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ico": "image/x-icon",
  ".json": "application/json",
};

/** Serves dist/ on `port`; unknown paths get index.html. */
export async function servePage({ port = PAGE_PORT, root = DIST_DIR } = {}) {
  if (!existsSync(join(root, "index.html"))) throw new Error(`${root}/index.html is missing: build the page first`);
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname);
    let file = normalize(join(root, path));
    if (!file.startsWith(root + sep) || !existsSync(file) || statSync(file).isDirectory()) file = join(root, "index.html");
    response.writeHead(200, { "Content-Type": MIME[extname(file)] ?? "application/octet-stream", "Cache-Control": "no-store" });
    createReadStream(file).pipe(response);
  });
  await new Promise((done, fail) => {
    server.once("error", fail);
    server.listen(port, "127.0.0.1", done);
  });
  return {
    url: `http://127.0.0.1:${port}/`,
    stop: () => new Promise((done) => server.close(() => done())),
  };
}

// ---------------------------------------------------------------- browser

/**
 * Launches headless chromium with a fresh profile (so local storage starts empty) and opens one page
 * of the given size. Returns { context, page, close }.
 */
export async function launchBrowser({ width = 560, height = 860 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), "cvn-e2e-profile-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width, height },
    locale: "zh-CN",
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  return {
    context,
    page,
    problems,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Opens a further page of the given size in an existing context (shares its local storage). */
export async function newPage(context, { width = 560, height = 860 } = {}) {
  const page = await context.newPage();
  await page.setViewportSize({ width, height });
  return page;
}

export async function screenshot(page, name) {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  const file = join(SCREENSHOT_DIR, `${name}.png`);
  // transitions would otherwise be caught half-way right after a click
  await page.screenshot({ path: file, fullPage: true, animations: "disabled" });
  return file;
}

// ---------------------------------------------------------------- page actions

/** The feedback line's text, or "" when none is shown. */
export async function feedbackText(page) {
  const box = page.locator(".feedback");
  return (await box.count()) === 0 ? "" : ((await box.first().textContent()) ?? "");
}

/** Waits for the dashboard and for the data refresh that comes with it to end (its button is usable again). */
export async function waitForDashboard(page) {
  await page.getByRole("heading", { name: "Codex 服务助手" }).waitFor({ timeout: 15_000 });
  const refresh = page.getByRole("button", { name: "刷新" });
  await waitUntil(async () => !(await refresh.isDisabled()), "the data refresh to end", 15_000);
}

export async function waitForSignIn(page) {
  await page.locator("form.setup-panel").waitFor({ timeout: 15_000 });
}

function modeButton(page, name) {
  return page.getByRole("group", { name: "登录方式" }).getByRole("button", { name, exact: true });
}

/** Signs in through the form and waits for the dashboard. */
export async function signIn(page, email, password) {
  await waitForSignIn(page);
  await modeButton(page, "登录").click();
  await page.getByLabel("邮箱", { exact: true }).fill(email);
  await page.getByLabel("密码", { exact: true }).fill(password);
  // The form's own button shares its name with the mode switch above it: Enter submits, as a user would.
  await page.getByLabel("密码", { exact: true }).press("Enter");
  await waitForDashboard(page);
}

/**
 * Registers through the form: requests a code, reads it from the service's control API, submits, and
 * waits for the dashboard.
 */
export async function registerUser(page, service, { email, password, referral = "" }) {
  await waitForSignIn(page);
  await modeButton(page, "注册").click();
  if (referral) await page.getByLabel("推荐码（可选，注册后立即体验 1 小时）").fill(referral);
  await page.getByLabel("邮箱", { exact: true }).fill(email);
  await page.getByRole("button", { name: "发送验证码" }).click();
  const code = await waitUntil(
    () => service.dev("GET", `/email-code?email=${encodeURIComponent(email)}`).then((r) => r.code),
    `the e-mail code of ${email}`,
  );
  await page.getByLabel("邮箱验证码").fill(code);
  await page.getByLabel("密码", { exact: true }).fill(password);
  await page.getByRole("button", { name: "注册并进入" }).click();
  await waitForDashboard(page);
  return code;
}

/** A user made directly in the service (faster than the form when the flow is not under test). */
export async function createUser(service, user) {
  return (await service.dev("POST", "/users", user)).user;
}

/** Puts a signed-in session straight into the preview store, as a sign-in would; reload afterwards. */
export async function seedPreviewSession(page, service, email, channel = "prod") {
  const { session } = await service.dev("POST", "/users", { email, session: true });
  await page.evaluate(
    ([key, record]) => localStorage.setItem(key, JSON.stringify(record)),
    [
      `cvn.desktop.session.${channel}`,
      {
        api_base: service.base,
        access_token: session.access_token,
        refresh_token: session.refresh_token,
        expires_at: session.expires_at,
        refresh_expires_at: session.refresh_expires_at,
        email,
      },
    ],
  );
  return session;
}

/** Clicks the header's refresh button and waits until the visible refresh has ended. */
export async function clickRefresh(page) {
  const button = page.getByRole("button", { name: "刷新" });
  await button.click();
  await waitUntil(async () => !(await button.isDisabled()), "the refresh to end", 15_000);
}
