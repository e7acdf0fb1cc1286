// Turns any failure into the text the user reads. Rows are tested in order; the first hit wins.
import { API_BASE } from "../api/base";

interface ErrorRow {
  needles: readonly string[];
  text: string | ((apiBase: string) => string);
}

export const ERROR_ROWS: readonly ErrorRow[] = [
  { needles: ["email_code_recently_sent"], text: "验证码刚刚发送过，请稍后再试。" },
  { needles: ["email_code_required"], text: "请输入邮箱验证码。" },
  { needles: ["email_code_expired"], text: "验证码已过期，请重新发送。" },
  { needles: ["email_code_attempts_exhausted"], text: "验证码尝试次数过多，请重新发送。" },
  { needles: ["email_code_invalid"], text: "验证码错误或已失效。" },
  { needles: ["email_send_failed"], text: "验证码邮件发送失败，请稍后重试。" },
  { needles: ["email_sender_not_configured"], text: "邮件发送服务尚未配置，请联系运营。" },
  {
    needles: ["failed to fetch", "networkerror", "load failed"],
    text: (apiBase) => `无法连接到 Corvane 服务，请检查网络后重试。服务地址：${apiBase}`,
  },
  { needles: ["insufficient inventory"], text: "当前账号库存不足，请联系运营补货后再购买。" },
  { needles: ["no assigned auth", "no_assigned_auth"], text: "你还没有可用账号，请先购买服务。" },
  { needles: ["no available ip", "no_available_ip"], text: "当前可用 IP 不足，请联系运营补充 IP。" },
  { needles: ["invite_not_found"], text: "邀请码不存在，请检查后再试。" },
  { needles: ["invite_expired"], text: "邀请码对应的试用权益已过期，请联系运营。" },
  { needles: ["invite_unavailable"], text: "邀请码已被使用或不可用。" },
  { needles: ["referral_not_found"], text: "推荐码不存在，请检查后再试。" },
  { needles: ["referral_inviter_not_paid"], text: "该推荐码暂不可用：邀请人当前不是有效付费用户。" },
  { needles: ["paid_required"], text: "只有已分配正式付费账号的用户可以启用保障通道。" },
  { needles: ["guarantee_balance_insufficient"], text: "当前没有可用保障时长。邀请新用户注册后，双方各得 1 小时。" },
  {
    needles: ["guarantee channel is disabled", "guarantee_activator_unavailable"],
    text: "保障通道暂未开启，请联系运营检查保障池配置。",
  },
  { needles: ["trial_provider_not_configured"], text: "试用通道还没有配置，请联系运营开通。" },
  { needles: ["trial_expired"], text: "试用已到期，请购买 Plus 服务后继续使用。" },
  {
    needles: [
      "codex_auth_unavailable",
      "auth_unavailable",
      "authentication_error",
      "unauthorized",
      "invalid_jwt",
      "invalid token",
      "could not parse your authentication token",
    ],
    text: "当前分配的 Codex 凭证不可用：可能已过期、提取不完整，或上游返回 401。系统会把该账号转入待修复；请联系运营更换账号后再点一键配置。",
  },
  {
    needles: ["codex_model_unavailable", "unknown provider for model", "auth_not_found", "no auth candidates"],
    text: "Codex 通道没有加载到可用账号或模型：可能是库存为空、auth 没 reload，或 CLIProxyAPI 镜像/配置不对。请联系运营重载服务。",
  },
  {
    needles: ["codex_token_missing", "api key is empty", "customer default token not found"],
    text: "用户配置密钥缺失：后端没有拿到该用户的 CVN API key。请联系运营修复该用户 token 后再配置。",
  },
  {
    needles: [
      "codex_gateway_user_invalid",
      "new-api ensure user quota: invalid input",
      "customer has no new-api user",
    ],
    text: "用户网关数据不完整：new-api 用户、默认 token 或客户绑定缺失。请联系运营修复该用户资料后再点一键配置。",
  },
  {
    needles: [
      "codex_gateway_quota_reconcile_failed",
      "new-api ensure gateway quota",
      "new-api ensure guarantee quota",
      "new-api ensure trial quota",
      "quota remained too low after grant",
    ],
    text: "用户网关额度同步失败：请联系运营检查 new-api 用户额度、管理 token 和数据库回写状态。",
  },
  {
    needles: ["codex_upstream_region_blocked", "unsupported_country", "unsupported country"],
    text: "服务器出口或代理地区被上游拒绝：当前线路不能访问 Codex。请联系运营更换代理线路。",
  },
  {
    needles: ["codex_upstream_limited", "rate limit", "quota"],
    text: "上游账号额度或频率受限：该账号暂时不能继续请求。请联系运营检查账号额度或更换账号。",
  },
  {
    needles: ["codex_upstream_unreachable", "timeout", "connection refused", "no route to host", "proxyconnect"],
    text: "Codex 上游连接超时或不可达：服务端到上游或代理链路没通。请联系运营检查 CLIProxyAPI 和共享代理。",
  },
  {
    needles: ["codex_check_failed"],
    text: "Codex 自检失败，但服务端没有归类出明确原因。请把错误码 codex_check_failed 发给运营，让运营查看 raz-edu 和 CLIProxyAPI 日志。",
  },
  {
    needles: ["codex connection check failed"],
    text: "Codex 自检失败：配置已写入，但实际请求没有通过。请联系运营检查账号凭证、模型通道和代理线路。",
  },
  {
    needles: ["cliproxy_reload_failed", "cliproxyapi reload failed"],
    text: "服务重载失败：后端没有成功通知 CLIProxyAPI 重新加载账号。请稍后重试，或联系运营检查 reload 接口。",
  },
  { needles: ["quantity must be between"], text: "购买数量需要在 1 到 100 之间。" },
];

/** Translates one text; unmatched texts come back unchanged (not lower-cased). */
export function translateErrorText(text: string, apiBase: string = API_BASE): string {
  const lower = text.toLowerCase();
  for (const row of ERROR_ROWS) {
    if (row.needles.some((needle) => lower.includes(needle))) {
      return typeof row.text === "function" ? row.text(apiBase) : row.text;
    }
  }
  return text;
}

/** The error-text rule for anything a flow caught: error objects by message, plain texts as they are. */
export function errorText(failure: unknown, apiBase: string = API_BASE): string {
  if (failure instanceof Error) return translateErrorText(failure.message, apiBase);
  if (typeof failure === "string") return translateErrorText(failure, apiBase);
  return "操作失败";
}
