// The look of the flows at the minimum and the default window size: screenshots for a person to
// review, and the layout rules a screenshot cannot be trusted to show (no sideways scrolling,
// long values cut with an ellipsis, nothing overlapping, the palette's colours).
import assert from "node:assert/strict";
import { chineseGlyphProblems } from "../../e2e/lib/glyphs.mjs";
import { assertAccessible } from "./axe.mjs";
import { screenshot } from "./harness.mjs";
import { NEW_USER, refreshEnded, startSignedIn, windowShot } from "./flows-helpers.mjs";

const SIZES = [
  [520, 720],
  [560, 860],
];

async function noSidewaysScroll(page) {
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true, "no horizontal scrolling");
}

function overlaps(a, b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

async function apart(page, first, second) {
  const [a, b] = [await page.locator(first).first().boundingBox(), await page.locator(second).first().boundingBox()];
  assert.ok(a && b, `${first} and ${second} are shown`);
  assert.equal(overlaps(a, b), false, `${first} and ${second} do not overlap`);
}

/** Puts a long text into the element and answers how it is laid out. */
async function withLongText(page, selector) {
  return page.locator(selector).first().evaluate((element) => {
    element.textContent = "体验通道 · 至 2026/12/31 23:59:59 · 这是一段很长很长的说明文字，用来检查窄窗口下的截断效果";
    const style = getComputedStyle(element);
    // The text must start at the box's left edge and be cut at its end, not centred and clipped on both sides.
    const range = document.createRange();
    range.setStart(element.firstChild, 0);
    range.setEnd(element.firstChild, 1);
    const box = element.getBoundingClientRect();
    return {
      cut: element.scrollWidth > element.clientWidth,
      ellipsis: style.textOverflow === "ellipsis" && style.display !== "flex" && style.display !== "inline-flex",
      oneLine: style.whiteSpace === "nowrap",
      startsInside: range.getBoundingClientRect().left >= box.left,
    };
  });
}

async function colour(page, selector, property = "background-color") {
  return page.locator(selector).first().evaluate((element, name) => getComputedStyle(element).getPropertyValue(name), property);
}

const CODEX_READY = { configured: true };

// The doctor's findings as the native side words them, with a long unbroken path to wrap.
const DOCTOR_FINDINGS = {
  configured: true,
  findings: [
    {
      code: "codex_home_env",
      level: "error",
      message: "环境变量 CODEX_HOME 指向了另一个目录，Codex 不会读取客户端写入的配置。请删除该变量后重新打开终端。",
      detail: "CODEX_HOME=/home/u/projects/a_rather_long_directory_name/with_more_levels/and_even_more/.codex_home_for_experiments",
    },
    {
      code: "auth_mode",
      level: "error",
      message: "auth.json 使用了 ChatGPT 登录方式，请重新点一键配置。",
      detail: "/home/u/.codex/auth.json: auth_mode",
    },
    {
      code: "shell_unreadable",
      level: "warning",
      message: "无法读取登录 shell 的环境，部分检查已跳过。",
      detail: "/bin/zsh -l -c env",
    },
  ],
};

export const tests = SIZES.flatMap(([width, height]) => {
  const size = `${width}x${height}`;
  const viewport = { width, height };
  return [
    {
      name: `look ${size}: home without accounts, buy row and configure row`,
      viewport,
      async run(ctx) {
        const { page } = ctx;
        await startSignedIn(ctx, { user: NEW_USER });
        // A screenshot of empty boxes is no use to a reviewer: fail first.
        assert.deepEqual(await page.evaluate(chineseGlyphProblems), [], "Chinese text is drawn with real glyphs");
        await screenshot(page, `home-empty-${size}`);
        await assertAccessible(page, "the home page without accounts");
        await noSidewaysScroll(page);
        await apart(page, ".buy-row .home-action-copy", ".buy-row .quantity-control");
        await apart(page, ".topbar h1", ".topbar .actions");
        assert.equal(await colour(page, ".buy-row"), "rgb(166, 79, 53)");
        assert.equal(await colour(page, ".config-row"), "rgb(33, 108, 85)");
        assert.equal(await colour(page, ".status-dot", "color"), "rgb(118, 85, 28)");
        const summary = await withLongText(page, ".summary-row strong");
        assert.deepEqual(summary, { cut: true, ellipsis: true, oneLine: true, startsInside: true });
      },
    },
    {
      name: `look ${size}: home with accounts and the guarantee card`,
      viewport,
      async run(ctx) {
        const { page } = ctx;
        await startSignedIn(ctx, { scenario: { quotas: "near_limit" } });
        await page.locator(".guarantee-alert").waitFor();
        await screenshot(page, `home-accounts-${size}`);
        await assertAccessible(page, "the home page with accounts");
        await noSidewaysScroll(page);
        await apart(page, ".guarantee-copy", ".guarantee-button");
        assert.equal(await colour(page, ".guarantee-alert"), "rgb(255, 248, 228)");
      },
    },
    {
      name: `look ${size}: home with Codex ready`,
      viewport,
      async run(ctx) {
        const { page } = ctx;
        await startSignedIn(ctx, { desktop: CODEX_READY });
        await page.locator(".status-dot.active").waitFor();
        await screenshot(page, `home-codex-ready-${size}`);
        await assertAccessible(page, "the home page with Codex ready");
        assert.equal(await page.locator(".flow-step.done").count(), 3);
        assert.equal(await colour(page, ".flow-step.done > span"), "rgb(33, 108, 85)");
      },
    },
    {
      name: `look ${size}: home with the Codex doctor's findings`,
      viewport,
      async run(ctx) {
        const { page } = ctx;
        await startSignedIn(ctx, { desktop: DOCTOR_FINDINGS });
        await page.getByRole("button", { name: "检查", exact: true }).click();
        const list = page.getByRole("list", { name: "Codex 检查结果" });
        await list.waitFor();
        await screenshot(page, `home-doctor-${size}`);
        await assertAccessible(page, "the doctor's findings");
        await noSidewaysScroll(page);
        await apart(page, ".codex-status-line .status-dot", ".codex-check-button");
        await apart(page, ".home-card-head", ".codex-findings");
        await apart(page, ".codex-findings", ".flow-steps");
        const card = await page.locator(".home-flow").boundingBox();
        for (const item of await list.getByRole("listitem").all()) {
          const box = await item.boundingBox();
          assert.ok(box.x >= card.x && box.x + box.width <= card.x + card.width, "a finding stays inside the card");
          const fits = await item.evaluate((element) =>
            // The level word for screen readers is clipped to a pixel on purpose.
            [element, ...element.querySelectorAll("*:not(.visually-hidden)")].every((part) => part.scrollWidth <= part.clientWidth + 1),
          );
          assert.ok(fits, "a finding's long detail wraps instead of overflowing");
        }
        assert.equal(await colour(page, ".codex-finding.error"), "rgb(253, 232, 229)");
        assert.equal(await colour(page, ".codex-finding.error", "color"), "rgb(154, 51, 42)");
        assert.equal(await colour(page, ".codex-finding.warning"), "rgb(248, 237, 207)");
        assert.equal(await colour(page, ".codex-finding.warning", "color"), "rgb(118, 85, 28)");
        assert.equal(await colour(page, ".codex-finding.warning", "border-left-color"), "rgb(213, 159, 42)");
        assert.equal(await colour(page, ".codex-finding", "border-top-left-radius"), "8px");
      },
    },
    {
      name: `look ${size}: account page with a limited and an unknown account`,
      viewport,
      async run(ctx) {
        const { page } = ctx;
        await startSignedIn(ctx, { scenario: { quotas: ["limited", "unknown"] } });
        await page.getByRole("button", { name: "账号", exact: true }).click();
        await page.locator(".account-card").waitFor();
        await screenshot(page, `account-limited-${size}`);
        await assertAccessible(page, "the account page");
        assert.equal(await colour(page, ".quota-track.limited > *"), "rgb(201, 76, 62)");
        await page.getByRole("button", { name: "下一个账号" }).click();
        await page.locator(".account-card.unknown").waitFor();
        await screenshot(page, `account-unknown-${size}`);
        assert.equal(await colour(page, ".quota-track.unknown > *"), "rgba(0, 0, 0, 0)");
        await noSidewaysScroll(page);
        const alias = await withLongText(page, ".account-card-head strong");
        assert.deepEqual(alias, { cut: true, ellipsis: true, oneLine: true, startsInside: true });
        const channel = await withLongText(page, ".account-panel-actions .count-badge");
        assert.deepEqual(channel, { cut: true, ellipsis: true, oneLine: true, startsInside: true });
        const badge = await page.locator(".account-panel-actions .count-badge").first().boundingBox();
        assert.ok(badge.x >= 0 && badge.x + badge.width <= width, "the channel badge stays inside the window");
        await apart(page, ".account-card-head strong", ".account-card-head .pill");
        // The health pill keeps the pill type size, not the plan line's.
        assert.equal(await colour(page, ".account-card-head .pill", "font-size"), "12px");
      },
    },
    {
      name: `look ${size}: payment dialog`,
      viewport,
      async run(ctx) {
        const { page } = ctx;
        await startSignedIn(ctx);
        await page.getByTitle("确认购买").click();
        await page.locator(".payment-qr-box img").waitFor();
        await page.evaluate(() => document.querySelector(".payment-qr-box img").decode());
        await windowShot(page, `payment-${size}`);
        await assertAccessible(page, "the payment dialog");
        const box = await page.locator(".payment-dialog").boundingBox();
        assert.ok(box.y >= 0 && box.y + box.height <= height, "the dialog fits the window height");
        assert.equal(await colour(page, ".modal-backdrop", "backdrop-filter"), "blur(8px)");
        assert.equal(await colour(page, ".payment-dialog-status", "color"), "rgb(122, 82, 15)");
      },
    },
    {
      name: `look ${size}: announcement popup over a banner`,
      viewport,
      async run(ctx) {
        const { page } = ctx;
        await startSignedIn(ctx, {
          scenario: {
            announcements: [
              {
                id: "p1",
                placement: "both",
                level: "warning",
                title: "系统维护通知：今晚 23:00 至次日 01:00 进行例行维护",
                body: "维护期间一键配置和购买暂不可用。\n已配置的 Codex 不受影响。",
                link_url: "https://example.com/notice",
              },
              { id: "b2", placement: "banner", level: "danger", title: "第二条公告" },
            ],
          },
        });
        await page.getByRole("dialog").waitFor();
        await windowShot(page, `popup-${size}`);
        await assertAccessible(page, "the announcement popup");
        const box = await page.locator(".announcement-dialog").boundingBox();
        assert.ok(box.x >= 0 && box.x + box.width <= width, "the popup fits the window width");
        await apart(page, ".announcement-dialog-head h2", ".announcement-close");
        assert.equal(await colour(page, ".announcement-dialog"), "rgb(255, 248, 223)", "a warning popup is tinted like its banner");
        assert.equal(await colour(page, ".announcement-dialog", "border-top-color"), "rgb(239, 211, 140)");
        await page.getByRole("button", { name: "我知道了" }).click();
        await refreshEnded(page);
        await apart(page, ".announcement-copy", ".announcement-nav");
        assert.equal(await colour(page, ".announcement-carousel"), "rgb(255, 248, 223)");
        // A disabled control keeps its colours at 62 % opacity.
        await page.evaluate(() => document.querySelector(".home-action-arrow").setAttribute("disabled", ""));
        assert.equal(await colour(page, ".home-action-arrow", "opacity"), "0.62");
        assert.equal(await colour(page, ".home-action-arrow", "cursor"), "not-allowed");
      },
    },
  ];
});
