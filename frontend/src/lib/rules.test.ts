import { describe, expect, it } from "vitest";
import type { Quota, UsageAccount } from "../api/types";
import { overallAlert, poolAlerts, windowAlert } from "./alerts";
import { channelText } from "./channel";
import { accountCount, clampAccountIndex, flowSteps, stepAccountIndex, customerLine } from "./dashboard";
import { formatDate, formatDateTime, formatDuration } from "./format";
import { accountNote, quotaBarView, quotaSummary } from "./quota";
import { healthText, statusWord } from "./words";

const ISO = "2026-03-04T05:06:07Z";

function fiveHour(quota: Quota, extra: Partial<UsageAccount> = {}): UsageAccount {
  return { alias: "a", quotas: { five_hour: quota, weekly: { status: "unknown" } }, ...extra };
}

describe("date formats", () => {
  it.each<[string | undefined | null, string]>([
    [undefined, "-"],
    [null, "-"],
    ["", "-"],
    ["not a date", "not a date"],
    [ISO, new Date(ISO).toLocaleString()],
  ])("date-time of %s", (input, shown) => {
    expect(formatDateTime(input)).toBe(shown);
  });

  it.each<[string | undefined, string]>([
    [undefined, "-"],
    ["soon", "soon"],
    [ISO, new Date(ISO).toLocaleDateString()],
  ])("date of %s", (input, shown) => {
    expect(formatDate(input)).toBe(shown);
  });

  it.each<[unknown, string]>([
    [5400, "1 小时 30 分钟"],
    [7200, "2 小时"],
    [7259, "2 小时"],
    [59, "1 分钟"],
    [1, "1 分钟"],
    [119, "1 分钟"],
    [120, "2 分钟"],
    [0, "0 小时"],
    [-30, "0 小时"],
    [Number.NaN, "0 小时"],
    [Number.POSITIVE_INFINITY, "0 小时"],
    ["3600", "0 小时"],
  ])("duration of %s", (input, shown) => {
    expect(formatDuration(input)).toBe(shown);
  });
});

describe("quota bar", () => {
  it.each<[Quota | undefined, string, number, string, string]>([
    // status, fill, headline, line
    [{ status: "normal", used_percent: 130, remaining_percent: 0 }, "normal", 100, "0%", "0% 剩余"],
    [{ status: "normal", used_percent: -5, remaining_percent: 12.5 }, "normal", 0, "13%", "13% 剩余"],
    [{ status: "normal", used_percent: Number.NaN, remaining_percent: 150 }, "normal", 0, "100%", "100% 剩余"],
    [{ status: "normal", used_percent: 40 }, "normal", 40, "-", "- 剩余"],
    [{ status: "unknown", used_percent: 70, remaining_percent: 30, error: "read failed" }, "unknown", 0, "-", "read failed"],
    [{ status: "", used_percent: 70, remaining_percent: 30 }, "unknown", 0, "-", "限额暂不可读取"],
    [undefined, "unknown", 0, "-", "限额暂不可读取"],
    [{ status: "limited", used_percent: 100, remaining_percent: 0 }, "limited", 100, "0%", "5 小时限额已达上限"],
  ])("%j", (quota, status, fill, headline, line) => {
    expect(quotaBarView(quota, "5 小时限额已达上限")).toEqual({ status, fillPercent: fill, headline, line });
  });

  it("names the reset time when there is one", () => {
    const reset = new Date(ISO).toLocaleString();
    expect(quotaBarView({ status: "limited", reset_at: ISO }, "5 小时限额已达上限").line).toBe(
      `5 小时限额已达上限，预计 ${reset} 恢复`,
    );
    expect(quotaBarView({ status: "normal", remaining_percent: 40, reset_at: ISO }, "x").line).toBe(
      `40% 剩余，${reset} 重置`,
    );
  });
});

describe("quota summary and notes", () => {
  it.each<[Array<string | undefined>, string]>([
    [[], "暂无账号"],
    [["normal", "limited", "disabled"], "配置异常"],
    [["error"], "配置异常"],
    [["normal", "unknown", "limited"], "限额中"],
    [["normal", "unknown"], "暂未读取限额"],
    [["normal", undefined, "assigned"], "正常"],
  ])("%j", (healths, shown) => {
    expect(quotaSummary(healths.map((health) => ({ health })))).toBe(shown);
  });

  it.each<[UsageAccount, string]>([
    [{ error: "读取 Codex 限额失败: 500" }, "限额暂不可读取，不影响已配置状态；刷新后仍异常请联系运营检查 CPA。"],
    [{ error: "", last_error: { message: "暂未加载" } }, "限额暂不可读取，不影响已配置状态；刷新后仍异常请联系运营检查 CPA。"],
    [{ last_error: { message: "token revoked" } }, "token revoked"],
    [{ error: "banned", last_error: { message: "other" } }, "banned"],
    [{}, ""],
  ])("note %#", (account, shown) => {
    expect(accountNote(account)).toBe(shown);
  });
});

describe("pool alerts", () => {
  it.each<[string, UsageAccount[], { status: string; remaining_percent: number } | null]>([
    ["8 % and 10 % average to 9 %", [fiveHour({ status: "normal", remaining_percent: 8 }), fiveHour({ status: "normal", remaining_percent: 10 })], { status: "near_limit", remaining_percent: 9 }],
    ["12 % and 10 % stay quiet", [fiveHour({ status: "normal", remaining_percent: 12 }), fiveHour({ status: "normal", remaining_percent: 10 })], null],
    ["reached and 0 % are limited", [fiveHour({ status: "normal", limit_reached: true, remaining_percent: 50 }), fiveHour({ status: "normal", remaining_percent: 0 })], { status: "limited", remaining_percent: 0 }],
    ["limited status counts as 0", [fiveHour({ status: "limited", remaining_percent: 90 }), fiveHour({ status: "normal", remaining_percent: 20 })], { status: "near_limit", remaining_percent: 10 }],
    ["unknown quotas are left out", [fiveHour({ status: "unknown", remaining_percent: 0 }), fiveHour({ status: "normal", remaining_percent: 50 })], null],
    ["empty status is not left out", [fiveHour({ status: "", remaining_percent: 4 })], { status: "near_limit", remaining_percent: 4 }],
    ["values are clamped", [fiveHour({ status: "normal", remaining_percent: -40 }), fiveHour({ status: "normal", remaining_percent: 20 })], { status: "near_limit", remaining_percent: 10 }],
    ["missing and non-finite values are left out", [fiveHour({ status: "normal" }), fiveHour({ status: "normal", remaining_percent: Number.NaN }), fiveHour({ status: "normal", remaining_percent: 6 })], { status: "near_limit", remaining_percent: 6 }],
    ["no accounts, no alert", [], null],
  ])("%s", (_name, accounts, expected) => {
    const alert = windowAlert(accounts, "five_hour");
    if (expected === null) expect(alert).toBeNull();
    else expect(alert).toEqual({ active: true, window: "five_hour", ...expected });
  });

  it("lists the five-hour alert before the weekly one", () => {
    const low = { status: "normal", remaining_percent: 5 };
    const alerts = poolAlerts([{ quotas: { five_hour: low, weekly: low } }]);
    expect(alerts.map((a) => a.window)).toEqual(["five_hour", "weekly"]);
  });

  it.each([
    ["service alert first", { limit_alert: { active: true, status: "limited", window: "weekly" }, items: [] }, true, "limited"],
    ["then the pool alert", { items: [fiveHour({ status: "normal", remaining_percent: 3 })] }, true, "near_limit"],
    ["unknown account health", { items: [{ health: "unknown" }] }, false, "unknown"],
    ["all normal", { items: [{ health: "normal" }] }, false, "normal"],
  ])("overall: %s", (_name, usage, active, status) => {
    const alert = overallAlert(usage, poolAlerts(usage.items ?? []));
    expect({ active: alert.active, status: alert.status }).toEqual({ active, status });
  });
});

describe("channel, health and status words", () => {
  it.each([
    [null, "未同步"],
    [{ service_mode: "private", guarantee_expires_at: ISO }, "私有渠道"],
    [{ service_mode: "", current_route: "none" }, "未接入"],
    [{ service_mode: "guarantee" }, "保障渠道"],
    [{ service_mode: "guarantee", guarantee_expires_at: ISO }, `保障渠道 · 至 ${new Date(ISO).toLocaleString()}`],
    [{ service_mode: "trial", trial_expires_at: ISO }, `体验通道 · 至 ${new Date(ISO).toLocaleString()}`],
    [{ current_route: "trial", trial_expires_at: "later" }, "体验通道 · 至 later"],
    [{ service_mode: "weird" }, "未同步"],
  ])("channel %j", (customer, shown) => {
    expect(channelText(customer)).toBe(shown);
  });

  it.each([
    ["normal", "正常"],
    ["limited", "限额中"],
    ["unknown", "暂未读取"],
    ["error", "异常"],
    ["disabled", "已停用"],
    ["assigned", "可用"],
    ["completed", "已完成"],
    ["odd", "odd"],
  ])("health %s", (word, shown) => {
    expect(healthText(word)).toBe(shown);
  });

  it.each([
    ["assigned", "可用"],
    ["active", "正常"],
    ["pending", "处理中"],
    ["processing", "处理中"],
    ["completed", "已完成"],
    ["failed", "失败"],
    ["disposed", "已弃用"],
    ["refunded", "refunded"],
    ["toString", "toString"],
  ])("status %s", (word, shown) => {
    expect(statusWord(word)).toBe(shown);
  });
});

describe("dashboard derivations", () => {
  it.each([
    [null, 0],
    [{}, 0],
    [{ total_accounts: 4 }, 4],
    [{ count: 2, total_accounts: 4 }, 2],
    [{ count: 0, total_accounts: 4 }, 0],
  ])("account count of %j", (pool, count) => {
    expect(accountCount(pool)).toBe(count);
  });

  it.each([
    [false, false, [true, false, false], [false, false, false]],
    [true, false, [false, true, false], [true, false, false]],
    [true, true, [false, false, true], [true, true, true]],
    [false, true, [true, false, false], [false, true, true]],
  ])("flow steps with accounts=%s ready=%s", (hasAccounts, ready, active, done) => {
    const steps = flowSteps(hasAccounts, ready);
    expect(steps.map((s) => s.active)).toEqual(active);
    expect(steps.map((s) => s.done)).toEqual(done);
  });

  it.each([
    [2, 3, 2],
    [2, 1, 0],
    [5, 0, 0],
    [-1, 3, 0],
  ])("clamps index %i among %i to %i", (index, total, clamped) => {
    expect(clampAccountIndex(index, total)).toBe(clamped);
  });

  it.each<[number, number, -1 | 1, number]>([
    [2, 3, 1, 0],
    [0, 3, -1, 2],
    [1, 3, 1, 2],
    [0, 1, 1, 0],
    [0, 0, 1, 0],
  ])("moves from %i of %i by %i to %i", (index, total, delta, next) => {
    expect(stepAccountIndex(index, total, delta)).toBe(next);
  });

  it.each([
    [{ email: "a@b.c", id: 7 }, "a@b.c"],
    [{ id: 7 }, "7"],
    [{ id: "" }, "fallback"],
    [null, "fallback"],
  ])("customer line %j", (customer, line) => {
    expect(customerLine(customer, "fallback")).toBe(line);
  });
});
