import { describe, expect, it } from "vitest";
import { ApiError } from "../api/client";
import { ERROR_ROWS, errorText, translateErrorText } from "./errorText";

const BASE = "https://api.example.test";

describe("translateErrorText", () => {
  it("has the 33 rows", () => {
    expect(ERROR_ROWS).toHaveLength(33);
  });

  it.each([
    ["email_code_recently_sent: wait", "验证码刚刚发送过，请稍后再试。"],
    ["EMAIL_CODE_REQUIRED", "请输入邮箱验证码。"],
    ["email_code_expired", "验证码已过期，请重新发送。"],
    ["email_code_attempts_exhausted", "验证码尝试次数过多，请重新发送。"],
    ["email_code_invalid: code is wrong | detail: x", "验证码错误或已失效。"],
    ["email_send_failed", "验证码邮件发送失败，请稍后重试。"],
    ["email_sender_not_configured", "邮件发送服务尚未配置，请联系运营。"],
    ["TypeError: Failed to fetch", `无法连接到 Corvane 服务，请检查网络后重试。服务地址：${BASE}`],
    ["NetworkError when attempting to fetch resource.", `无法连接到 Corvane 服务，请检查网络后重试。服务地址：${BASE}`],
    ["Load failed", `无法连接到 Corvane 服务，请检查网络后重试。服务地址：${BASE}`],
    ["Insufficient inventory for plan", "当前账号库存不足，请联系运营补货后再购买。"],
    ["no assigned auth", "你还没有可用账号，请先购买服务。"],
    ["no_assigned_auth", "你还没有可用账号，请先购买服务。"],
    ["no available ip", "当前可用 IP 不足，请联系运营补充 IP。"],
    ["invite_not_found", "邀请码不存在，请检查后再试。"],
    ["invite_expired", "邀请码对应的试用权益已过期，请联系运营。"],
    ["invite_unavailable", "邀请码已被使用或不可用。"],
    ["referral_not_found: no such code", "推荐码不存在，请检查后再试。"],
    ["referral_inviter_not_paid", "该推荐码暂不可用：邀请人当前不是有效付费用户。"],
    ["paid_required", "只有已分配正式付费账号的用户可以启用保障通道。"],
    ["guarantee_balance_insufficient", "当前没有可用保障时长。邀请新用户注册后，双方各得 1 小时。"],
    ["Guarantee channel is disabled", "保障通道暂未开启，请联系运营检查保障池配置。"],
    ["trial_provider_not_configured", "试用通道还没有配置，请联系运营开通。"],
    ["trial_expired", "试用已到期，请购买 Plus 服务后继续使用。"],
    ["could not parse your authentication token", expect.stringContaining("当前分配的 Codex 凭证不可用")],
    ["auth_not_found", expect.stringContaining("Codex 通道没有加载到可用账号或模型")],
    ["api key is empty", expect.stringContaining("用户配置密钥缺失")],
    ["customer has no new-api user", expect.stringContaining("用户网关数据不完整")],
    ["quota remained too low after grant", expect.stringContaining("用户网关额度同步失败")],
    ["unsupported country", expect.stringContaining("服务器出口或代理地区被上游拒绝")],
    ["Rate limit exceeded", expect.stringContaining("上游账号额度或频率受限")],
    ["dial tcp: connection refused", expect.stringContaining("Codex 上游连接超时或不可达")],
    ["codex_check_failed", expect.stringContaining("请把错误码 codex_check_failed 发给运营")],
    ["Codex connection check failed", expect.stringContaining("Codex 自检失败：配置已写入")],
    ["CLIPROXY_RELOAD_FAILED", expect.stringContaining("服务重载失败")],
    ["quantity must be between 1 and 100", "购买数量需要在 1 到 100 之间。"],
  ])("%s", (input, shown) => {
    expect(translateErrorText(input, BASE)).toEqual(shown);
  });

  it.each([
    // row 22 takes "unauthorized" before any later row
    ["unauthorized: quota exceeded", "当前分配的 Codex 凭证不可用"],
    // rows 25 and 26 stand before the bare "quota" of row 28
    ["new-api ensure trial quota failed", "用户网关额度同步失败"],
    ["new-api ensure user quota: invalid input", "用户网关数据不完整"],
    ["monthly quota used up", "上游账号额度或频率受限"],
    // row 5 before the "timeout" of row 29
    ["email_code_invalid after timeout", "验证码错误或已失效。"],
    // the network row stands before row 10
    ["no_assigned_auth: failed to fetch", "无法连接到 Corvane 服务"],
    // "reload failed" contains the network row's "load failed", which comes first
    ["cliproxyapi reload failed", "无法连接到 Corvane 服务"],
  ])("ordering: %s", (input, start) => {
    expect(translateErrorText(input, BASE).startsWith(start)).toBe(true);
  });

  it.each(["HTTP 502", "This action is only available in the desktop client.", "Mixed Case Unknown"])(
    "leaves %s unchanged, not lower-cased",
    (input) => {
      expect(translateErrorText(input, BASE)).toBe(input);
    },
  );
});

describe("errorText", () => {
  it.each<[unknown, string]>([
    [new ApiError(400, "referral_not_found: missing"), "推荐码不存在，请检查后再试。"],
    [new TypeError("Failed to fetch"), `无法连接到 Corvane 服务，请检查网络后重试。服务地址：${BASE}`],
    ["email_code_invalid", "验证码错误或已失效。"],
    ["write Codex config: permission denied", "write Codex config: permission denied"],
    [{ message: "not an error object" }, "操作失败"],
    [undefined, "操作失败"],
    [42, "操作失败"],
  ])("%#", (failure, shown) => {
    expect(errorText(failure, BASE)).toBe(shown);
  });
});
