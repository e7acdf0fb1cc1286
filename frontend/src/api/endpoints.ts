// Every service request the page makes. Answers are checked against their shapes here, where they
// enter the page, instead of being cast.
import { authRequest, publicRequest, refreshRequest } from "./client";
import { isRecord } from "./guards";
import {
  readActivation,
  readAnnouncements,
  readBuy,
  readCodexCheck,
  readCustomer,
  readEmailCode,
  readOrder,
  readOrders,
  readPlans,
  readPool,
  readReferral,
  readSignIn,
  readUsage,
} from "./shapes";
import type {
  ActivationResponse,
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

/** POST /client/refresh; never goes through the retry rule itself. */
export async function refreshCall(session: Session): Promise<SignInResponse> {
  return readSignIn(await refreshRequest(session));
}

/** An answer's field, or undefined when the answer is no record. */
function field(body: unknown, key: string): unknown {
  return isRecord(body) ? body[key] : undefined;
}

export async function login(email: string, password: string): Promise<SignInResponse> {
  return readSignIn(await publicRequest<unknown>("/client/login", { email, password }));
}

export async function sendEmailCode(email: string): Promise<EmailCodeResponse> {
  return readEmailCode(await publicRequest<unknown>("/client/register/email-code", { email }));
}

/** The one code the user typed goes out both as invite and as referral code. */
export async function register(email: string, password: string, emailCode: string, code: string): Promise<SignInResponse> {
  const body = await publicRequest<unknown>("/client/register", {
    email,
    password,
    email_code: emailCode,
    invite_code: code,
    referral_code: code,
  });
  return readSignIn(body);
}

export async function getMe(session: Session): Promise<Customer> {
  return readCustomer(await authRequest<unknown>(session, "/client/me"));
}

export async function getPool(session: Session): Promise<Pool> {
  return readPool(await authRequest<unknown>(session, "/client/pool"));
}

export async function getUsage(session: Session, force: boolean): Promise<UsageResponse> {
  return readUsage(await authRequest<unknown>(session, force ? "/client/accounts/usage?force=1" : "/client/accounts/usage"));
}

export async function codexCheck(session: Session): Promise<CodexCheckResponse> {
  return readCodexCheck(await authRequest<unknown>(session, "/client/codex-check", { method: "POST", body: "{}" }));
}

export async function getPlans(session: Session): Promise<Plan[]> {
  return readPlans(field(await authRequest<unknown>(session, "/client/plans"), "items"));
}

export async function getOrders(session: Session): Promise<Order[]> {
  return readOrders(field(await authRequest<unknown>(session, "/client/orders"), "items"));
}

export async function buy(session: Session, planId: Plan["id"], quantity: number): Promise<BuyResponse> {
  const body = await authRequest<unknown>(session, "/client/orders", {
    method: "POST",
    body: JSON.stringify({ action: "buy", plan_id: planId, quantity }),
  });
  return readBuy(body);
}

export async function getOrder(session: Session, orderId: Order["id"]): Promise<Order> {
  return readOrder(await authRequest<unknown>(session, `/client/orders/${String(orderId)}`));
}

export async function getReferral(session: Session): Promise<Referral> {
  return readReferral(await authRequest<unknown>(session, "/client/referral"));
}

export async function getAnnouncements(session: Session): Promise<AnnouncementsResponse> {
  const body = await authRequest<unknown>(session, "/client/announcements");
  return {
    items: readAnnouncements(field(body, "items")),
    banners: readAnnouncements(field(body, "banners")),
    popups: readAnnouncements(field(body, "popups")),
    audience: field(body, "audience"),
  };
}

export async function activateGuarantee(session: Session): Promise<ActivationResponse> {
  return readActivation(await authRequest<unknown>(session, "/client/guarantee/activate", { method: "POST", body: "{}" }));
}
