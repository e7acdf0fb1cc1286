// Records read from the service. Only the fields the interface reads are listed; all may be missing
// in a malformed answer, so readers treat every field as optional.

export interface Customer {
  email?: string;
  id?: string | number;
  service_mode?: string;
  current_route?: string;
  guarantee_expires_at?: string;
  trial_expires_at?: string;
}

export interface SignInResponse {
  access_token?: string;
  refresh_token?: string;
  expires_at?: string;
  refresh_expires_at?: string;
  customer?: Customer;
}

export interface EmailCodeResponse {
  resend_after_seconds?: number;
}

export interface Pool {
  count?: number;
  total_accounts?: number;
}

export interface Quota {
  status?: string;
  used_percent?: number;
  remaining_percent?: number;
  limit_reached?: boolean;
  reset_at?: string;
  error?: string;
}

export interface UsageAccount {
  alias?: string;
  plan?: string;
  health?: string;
  status?: string;
  success?: number;
  failed?: number;
  expires_at?: string;
  lease_expires_at?: string;
  error?: string;
  last_error?: { message?: string } | null;
  quotas?: { five_hour?: Quota; weekly?: Quota };
}

export type AlertWindow = "five_hour" | "weekly";

export interface LimitAlert {
  active: boolean;
  status: string;
  window?: AlertWindow | string;
  remaining_percent?: number;
  account_alias?: string;
}

export interface UsageResponse {
  items?: UsageAccount[];
  limit_alert?: LimitAlert | null;
}

export interface CodexCheckResponse {
  egress_ip?: string;
  service_mode?: string;
  trial_expires_at?: string;
}

export interface Plan {
  id?: string | number;
  unit_price_usd?: number;
  price_usd?: number;
}

export interface Order {
  id?: string | number;
  action?: string;
  quantity?: number;
  status?: string;
  payment_status?: string;
  error_message?: string;
}

export interface BuyResponse {
  order_id?: string | number;
  payment_url?: string;
  payment_amount_usd?: number;
  status?: string;
}

export interface Referral {
  eligible?: boolean;
  referral_code?: string;
  successful_referrals?: number;
  available_guarantee_seconds?: number;
  active_guarantee_expires_at?: string;
  guarantee_expires_at?: string;
  service_mode?: string;
}

export interface ActivationResponse {
  already_active?: boolean;
  active_guarantee_expires_at?: string;
  guarantee_expires_at?: string;
}

export interface Announcement {
  id?: string | number;
  updated_at?: string;
  placement?: string;
  level?: string;
  title?: string;
  body?: string;
  link_url?: string;
  link_label?: string;
  dismissible?: boolean;
}

export interface AnnouncementsResponse {
  items: Announcement[];
  banners: Announcement[];
  popups: Announcement[];
  audience?: unknown;
}

/** The login session the page works with; snake_case like the stored record. */
export interface Session {
  api_base: string;
  access_token: string;
  refresh_token?: string;
  expires_at?: string;
  refresh_expires_at?: string;
  email?: string;
}
