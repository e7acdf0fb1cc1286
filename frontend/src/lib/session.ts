// Building, storing and form rules of the login session.
import type { Session, SignInResponse } from "../api/types";

/** A session from a sign-in, register or refresh answer; null when the answer carries no customer. */
export function sessionFromResponse(
  response: SignInResponse | null | undefined,
  apiBase: string,
  previous?: Session | null,
): Session | null {
  if (!response || !response.customer || typeof response.customer !== "object") return null;
  const session: Session = {
    api_base: apiBase,
    access_token: response.access_token ?? "",
  };
  const refreshToken = response.refresh_token || previous?.refresh_token;
  if (refreshToken) session.refresh_token = refreshToken;
  if (response.expires_at) session.expires_at = response.expires_at;
  const refreshExpiresAt = response.refresh_expires_at || previous?.refresh_expires_at;
  if (refreshExpiresAt) session.refresh_expires_at = refreshExpiresAt;
  const email = response.customer.email || previous?.email;
  if (email) session.email = email;
  return session;
}

export interface SaveSessionArgs {
  apiBase: string;
  accessToken: string;
  refreshToken: string;
  expiresAt: string;
  refreshExpiresAt: string;
  email: string;
  [key: string]: unknown;
}

export function saveSessionArgs(session: Session): SaveSessionArgs {
  return {
    apiBase: session.api_base,
    accessToken: session.access_token,
    refreshToken: session.refresh_token ?? "",
    expiresAt: session.expires_at ?? "",
    refreshExpiresAt: session.refresh_expires_at ?? "",
    email: session.email ?? "",
  };
}

/** The e-mail code field keeps the first six digits of whatever was typed or pasted. */
export function sanitizeEmailCode(input: string): string {
  return input.replace(/\D+/g, "").slice(0, 6);
}

/** Seconds before another code may be requested; the service's value, or 60 when it gave none. */
export function cooldownSeconds(resendAfter: unknown): number {
  return typeof resendAfter === "number" && Number.isFinite(resendAfter) && resendAfter > 0
    ? Math.ceil(resendAfter)
    : 60;
}

/** A restored record taken over under the page's own API base; `changed` tells whether to store it again. */
export function restoredSession(stored: unknown, apiBase: string): { session: Session; changed: boolean } | null {
  if (stored === null || typeof stored !== "object") return null;
  const record = stored as Record<string, unknown>;
  const text = (key: string) => (typeof record[key] === "string" ? (record[key] as string) : undefined);
  const accessToken = text("access_token");
  if (!accessToken) return null;
  const session: Session = { api_base: apiBase, access_token: accessToken };
  const optional = ["refresh_token", "expires_at", "refresh_expires_at", "email"] as const;
  for (const key of optional) {
    const value = text(key);
    if (value) session[key] = value;
  }
  return { session, changed: text("api_base") !== apiBase };
}
