// Every service request the page makes, typed.
import { authRequest, publicRequest, refreshCall } from "./client";
import type {
  ActivationResponse,
  Announcement,
  AnnouncementsResponse,
  BuyResponse,
  CodexCheckResponse,
  Customer,
  EmailCodeResponse,
  Order,
  Plan,
  Pool,
  Referral,
  Session,
  SignInResponse,
  UsageResponse,
} from "./types";

export { refreshCall };

export function login(email: string, password: string): Promise<SignInResponse> {
  return publicRequest<SignInResponse>("/client/login", { email, password });
}

export function sendEmailCode(email: string): Promise<EmailCodeResponse> {
  return publicRequest<EmailCodeResponse>("/client/register/email-code", { email });
}

/** The one code the user typed goes out both as invite and as referral code. */
export function register(email: string, password: string, emailCode: string, code: string): Promise<SignInResponse> {
  return publicRequest<SignInResponse>("/client/register", {
    email,
    password,
    email_code: emailCode,
    invite_code: code,
    referral_code: code,
  });
}

export function getMe(session: Session): Promise<Customer> {
  return authRequest<Customer>(session, "/client/me");
}

export function getPool(session: Session): Promise<Pool> {
  return authRequest<Pool>(session, "/client/pool");
}

export function getUsage(session: Session, force: boolean): Promise<UsageResponse> {
  return authRequest<UsageResponse>(session, force ? "/client/accounts/usage?force=1" : "/client/accounts/usage");
}

export function codexCheck(session: Session): Promise<CodexCheckResponse> {
  return authRequest<CodexCheckResponse>(session, "/client/codex-check", { method: "POST", body: "{}" });
}

function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

export async function getPlans(session: Session): Promise<Plan[]> {
  const body = await authRequest<{ items?: unknown }>(session, "/client/plans");
  return listOf<Plan>(body?.items);
}

export async function getOrders(session: Session): Promise<Order[]> {
  const body = await authRequest<{ items?: unknown }>(session, "/client/orders");
  return listOf<Order>(body?.items);
}

export function buy(session: Session, planId: Plan["id"], quantity: number): Promise<BuyResponse> {
  return authRequest<BuyResponse>(session, "/client/orders", {
    method: "POST",
    body: JSON.stringify({ action: "buy", plan_id: planId, quantity }),
  });
}

export function getOrder(session: Session, id: Order["id"]): Promise<Order> {
  return authRequest<Order>(session, `/client/orders/${String(id)}`);
}

export function getReferral(session: Session): Promise<Referral> {
  return authRequest<Referral>(session, "/client/referral");
}

export async function getAnnouncements(session: Session): Promise<AnnouncementsResponse> {
  const body = await authRequest<Record<string, unknown>>(session, "/client/announcements");
  return {
    items: listOf<Announcement>(body?.items),
    banners: listOf<Announcement>(body?.banners),
    popups: listOf<Announcement>(body?.popups),
    audience: body?.audience,
  };
}

export function activateGuarantee(session: Session): Promise<ActivationResponse> {
  return authRequest<ActivationResponse>(session, "/client/guarantee/activate", { method: "POST", body: "{}" });
}
