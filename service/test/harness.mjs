// Starts a service on a free port for one test file and talks to it like the client does.
import { createService } from "../lib/app.mjs";

export async function startService(options = {}) {
  const lines = [];
  const service = createService({ seed: "empty", ...options, log: (line) => lines.push(line) });
  const port = await service.listen(0);
  const base = `http://127.0.0.1:${port}`;

  async function call(method, path, { body, token, headers = {} } = {}) {
    const response = await fetch(base + path, {
      method,
      headers: {
        Accept: "application/json",
        "Content-Type": "application/json",
        ...(token ? { Authorization: `Bearer ${token}` } : {}),
        ...headers,
      },
      body: body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body),
    });
    const text = await response.text();
    let json = null;
    try {
      json = text ? JSON.parse(text) : null;
    } catch {
      json = null;
    }
    return { status: response.status, headers: response.headers, text, json };
  }

  return {
    service,
    base,
    lines,
    call,
    get: (path, token) => call("GET", path, { token }),
    post: (path, body = {}, token) => call("POST", path, { body, token }),
    scenario: async (settings) => {
      const r = await call("POST", "/__dev/scenario", { body: settings });
      if (r.status !== 200) throw new Error(`scenario refused: ${r.text}`);
      return r.json;
    },
    // A ready user with a fresh session, made through the control API.
    user: async (fields) => {
      const r = await call("POST", "/__dev/users", { body: { password: "secret-123", ...fields, session: true } });
      if (r.status !== 200) throw new Error(`user refused: ${r.text}`);
      return { ...r.json.user, session: r.json.session, token: r.json.session.access_token };
    },
    close: () => service.close(),
  };
}

// The error record every refusal carries, for one-line assertions.
export function errorOf(response) {
  return { status: response.status, code: response.json?.error?.code, message: response.json?.error?.message };
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
