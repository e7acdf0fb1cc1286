// The one way the page talks to the service: two request forms, one response reader, and the
// refresh-and-retry-once rule for an expired access token.
import { API_BASE } from "./base";
import type { Session } from "./types";

export class ApiError extends Error {
  readonly status: number;
  readonly code?: string;
  readonly detail?: string;

  constructor(status: number, message: string, code?: string, detail?: string) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.code = code;
    this.detail = detail;
  }
}

export const SESSION_EXPIRED_TEXT = "登录状态已过期，请重新登录";

export type SessionRefresher = (session: Session) => Promise<Session | null | undefined>;

let refresherSlot: SessionRefresher | null = null;

/** The app layer puts its refresher here while it lives; null empties the slot. */
export function setSessionRefresher(refresher: SessionRefresher | null): void {
  refresherSlot = refresher;
}

export function getSessionRefresher(): SessionRefresher | null {
  return refresherSlot;
}

const JSON_HEADERS = { Accept: "application/json", "Content-Type": "application/json" } as const;

function textField(record: unknown, key: string): string | undefined {
  if (record === null || typeof record !== "object") return undefined;
  const value = (record as Record<string, unknown>)[key];
  return typeof value === "string" && value !== "" ? value : undefined;
}

/** Parses a body text: empty gives {}, non-JSON gives { error: raw text }. */
export function parseBody(text: string): unknown {
  if (text === "") return {};
  try {
    return JSON.parse(text);
  } catch {
    return { error: text };
  }
}

/** Builds the ApiError for a non-2xx status from its parsed body. */
export function errorFromBody(status: number, body: unknown): ApiError {
  const raw = body !== null && typeof body === "object" ? (body as Record<string, unknown>).error : undefined;
  const code = textField(raw, "code");
  const detail = textField(raw, "detail");
  const message = textField(raw, "message") ?? (typeof raw === "string" && raw !== "" ? raw : `HTTP ${status}`);
  const pieces = [code !== undefined ? `${code}: ${message}` : message];
  if (detail !== undefined && detail !== message) pieces.push(`detail: ${detail}`);
  return new ApiError(status, pieces.join(" | "), code, detail);
}

export async function readResponse<T>(response: Response): Promise<T> {
  const body = parseBody(await response.text());
  if (response.status >= 200 && response.status <= 299) return body as T;
  throw errorFromBody(response.status, body);
}

/** Unauthenticated POST with a JSON record. */
export async function publicRequest<T>(path: string, body: Record<string, unknown>): Promise<T> {
  const response = await fetch(API_BASE + path, {
    method: "POST",
    headers: { ...JSON_HEADERS },
    body: JSON.stringify(body),
  });
  return readResponse<T>(response);
}

export interface RequestOptions {
  method?: string;
  body?: string;
}

async function sendAuthenticated<T>(token: string, path: string, options: RequestOptions): Promise<T> {
  const init: RequestInit = {
    method: options.method ?? "GET",
    headers: { ...JSON_HEADERS, Authorization: `Bearer ${token}` },
  };
  if (options.body !== undefined) init.body = options.body;
  return readResponse<T>(await fetch(API_BASE + path, init));
}

const EXPIRED_TOKEN_HINTS = [
  "invalid client session",
  "missing client session",
  "token is expired",
  "invalid token",
  "unauthorised",
  "unauthorized",
];

export function isExpiredTokenError(error: unknown): boolean {
  if (!(error instanceof ApiError) || error.status !== 401) return false;
  const text = error.message.toLowerCase();
  return EXPIRED_TOKEN_HINTS.some((hint) => text.includes(hint));
}

/** Authenticated request; an expired token is refreshed once through the refresher slot and the request sent once more. */
export async function authRequest<T>(session: Session, path: string, options: RequestOptions = {}): Promise<T> {
  try {
    return await sendAuthenticated<T>(session.access_token, path, options);
  } catch (error) {
    const refresher = refresherSlot;
    if (!session.refresh_token || refresher === null || !isExpiredTokenError(error)) throw error;
    const renewed = await refresher(session);
    if (!renewed || !renewed.access_token) {
      throw new ApiError(401, SESSION_EXPIRED_TEXT, "session_expired");
    }
    return sendAuthenticated<T>(renewed.access_token, path, options);
  }
}

/** POST /client/refresh, unchecked (endpoints.refreshCall checks the answer); never goes through the retry rule itself. */
export function refreshRequest(session: Session): Promise<unknown> {
  return publicRequest<unknown>("/client/refresh", { refresh_token: session.refresh_token ?? "" });
}
