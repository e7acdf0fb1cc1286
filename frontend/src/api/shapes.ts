// The checked shapes of every answer the page reads (see ./guards and ./types).
import { boolean, id, listOf, nested, number, record, text } from "./guards";
import type {
  ActivationResponse,
  Announcement,
  BuyResponse,
  CodexCheckResponse,
  Customer,
  EmailCodeResponse,
  LimitAlert,
  Order,
  Plan,
  Pool,
  Quota,
  Referral,
  SignInResponse,
  UsageAccount,
  UsageResponse,
} from "./types";

export const readCustomer = record<Customer>({
  email: text,
  id,
  service_mode: text,
  current_route: text,
  guarantee_expires_at: text,
  trial_expires_at: text,
});

export const readSignIn = record<SignInResponse>({
  access_token: text,
  refresh_token: text,
  expires_at: text,
  refresh_expires_at: text,
  customer: nested(readCustomer),
});

export const readEmailCode = record<EmailCodeResponse>({ resend_after_seconds: number });

export const readPool = record<Pool>({ count: number, total_accounts: number });

const readQuota = record<Quota>({
  status: text,
  used_percent: number,
  remaining_percent: number,
  limit_reached: boolean,
  reset_at: text,
  error: text,
});

const readUsageAccount = record<UsageAccount>({
  alias: text,
  plan: text,
  health: text,
  status: text,
  success: number,
  failed: number,
  expires_at: text,
  lease_expires_at: text,
  error: text,
  last_error: nested(record<{ message?: string }>({ message: text })),
  quotas: nested(record<NonNullable<UsageAccount["quotas"]>>({ five_hour: nested(readQuota), weekly: nested(readQuota) })),
});

const readLimitAlert = (value: unknown): LimitAlert =>
  record<LimitAlert>({ active: boolean, status: text, window: text, remaining_percent: number, account_alias: text })(value);

export const readUsage = record<UsageResponse>({
  items: listOf(readUsageAccount),
  limit_alert: nested(readLimitAlert),
});

export const readCodexCheck = record<CodexCheckResponse>({ egress_ip: text, service_mode: text, trial_expires_at: text });

export const readPlans = listOf(record<Plan>({ id, unit_price_usd: number, price_usd: number }));

export const readOrder = record<Order>({
  id,
  action: text,
  quantity: number,
  status: text,
  payment_status: text,
  error_message: text,
});

export const readOrders = listOf(readOrder);

export const readBuy = record<BuyResponse>({ order_id: id, payment_url: text, payment_amount_usd: number, status: text });

export const readReferral = record<Referral>({
  eligible: boolean,
  referral_code: text,
  successful_referrals: number,
  available_guarantee_seconds: number,
  active_guarantee_expires_at: text,
  guarantee_expires_at: text,
  service_mode: text,
});

export const readActivation = record<ActivationResponse>({
  already_active: boolean,
  active_guarantee_expires_at: text,
  guarantee_expires_at: text,
});

export const readAnnouncements = listOf(
  record<Announcement>({
    id,
    updated_at: text,
    placement: text,
    level: text,
    title: text,
    body: text,
    link_url: text,
    link_label: text,
    dismissible: boolean,
  }),
);

