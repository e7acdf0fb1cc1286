// HTTP face of the store: routing, JSON bodies, CORS, the request log and the
// development-only control endpoints under /__dev/.

import { createServer } from "node:http";
import { Refusal, refuse } from "./refusal.mjs";
import { Store } from "./store.mjs";
import { payPage } from "./paypage.mjs";

const CORS_HEADERS = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Headers": "Authorization, Content-Type, Accept",
  "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
  "Access-Control-Max-Age": "600",
};
const MAX_BODY_BYTES = 1 << 20;
const REQUEST_LOG_LIMIT = 5000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A non-JSON answer (a page, a redirect, a raw body); every other handler result is sent as JSON.
class Reply {
  constructor(status, headers, text) {
    this.status = status;
    this.headers = headers;
    this.text = text;
  }

  static html(text, status = 200) {
    return new Reply(status, { "Content-Type": "text/html; charset=utf-8" }, text);
  }

  // A body sent as given: labelled JSON when it is JSON, else HTML (an error page).
  static raw(text, status) {
    let json = true;
    try {
      JSON.parse(text);
    } catch {
      json = false;
    }
    return json ? new Reply(status, { "Content-Type": "application/json; charset=utf-8" }, text) : Reply.html(text, status);
  }

  static redirect(location) {
    return new Reply(303, { Location: location }, "");
  }
}

// Route table: "METHOD path" with {name} segments; handlers get (ctx) and return a record.
function clientRoutes(store) {
  // Injected failures answer after the session check, like a refusal of the endpoint itself.
  const auth = (handler) => (ctx) => {
    const user = store.authenticate(ctx.headers.authorization);
    store.throwInjectedFailure(ctx.route, ctx.method, ctx.path);
    return handler(user, ctx);
  };
  const open = (handler) => (ctx) => {
    store.throwInjectedFailure(ctx.route, ctx.method, ctx.path);
    return handler(ctx);
  };
  return [
    ["POST /client/login", open((ctx) => store.login(ctx.body))],
    ["POST /client/refresh", open((ctx) => store.refresh(ctx.body))],
    ["POST /client/register/email-code", open((ctx) => store.sendEmailCode(ctx.body))],
    ["POST /client/register", open((ctx) => store.register(ctx.body))],
    ["GET /client/me", auth((user) => store.customer(user))],
    ["GET /client/pool", auth((user) => store.pool(user))],
    ["GET /client/accounts/usage", auth((user) => store.usage(user))],
    ["GET /client/plans", auth(() => store.plans())],
    ["GET /client/orders", auth((user) => store.ordersOf(user))],
    ["POST /client/orders", auth((user, ctx) => store.buy(user, ctx.body))],
    ["GET /client/orders/{id}", auth((user, ctx) => store.orderOf(user, ctx.params.id))],
    ["GET /client/referral", auth((user) => store.referral(user))],
    ["GET /client/announcements", auth(() => store.announcements())],
    ["POST /client/codex-check", auth((user) => store.codexCheck(user))],
    ["POST /client/guarantee/activate", auth((user) => store.activateGuarantee(user))],
    [
      "GET /client/codex-config",
      auth(async (user) => {
        if (store.scenario.codexConfigDelayMs > 0) await sleep(store.scenario.codexConfigDelayMs);
        const failure = store.scenario.codexConfigError;
        if (failure && failure.raw !== undefined) return Reply.raw(String(failure.raw), failure.status ?? 500);
        if (failure) throw refuse(failure.status ?? 500, failure.code ?? "codex_config_failed", failure.message ?? "codex config failed", failure.detail ?? null);
        return store.codexConfig(user);
      }),
    ],
  ];
}

function devRoutes(store, requestLog) {
  const findUser = (email) => {
    const user = store.findUserByEmail(email ?? "");
    if (!user) throw refuse(404, "user_not_found", `no user ${email ?? ""}`);
    return user;
  };
  return [
    ["GET /__dev/email-code", (ctx) => store.lastEmailCode(ctx.query.get("email") ?? "")],
    [
      "POST /__dev/reset",
      (ctx) => {
        store.reset(ctx.body?.seed ?? store.startOptions.seed);
        requestLog.clear();
        return { ok: true, seed: store.seed };
      },
    ],
    ["GET /__dev/scenario", () => store.scenario],
    ["POST /__dev/scenario", (ctx) => store.setScenario(ctx.body)],
    ["GET /__dev/config", () => store.scenario],
    ["POST /__dev/config", (ctx) => store.setScenario(ctx.body)],
    [
      "POST /__dev/users",
      (ctx) => {
        const user = store.upsertUser(ctx.body);
        const body = { user: store.userSummary(user) };
        if (ctx.body?.session) body.session = store.issueSession(user);
        return body;
      },
    ],
    [
      "GET /__dev/users",
      (ctx) => {
        const email = ctx.query.get("email");
        if (email) return { user: store.userSummary(findUser(email)) };
        return { items: [...store.users.values()].map((u) => store.userSummary(u)) };
      },
    ],
    ["POST /__dev/expire-tokens", (ctx) => store.expireTokens(ctx.body ?? {})],
    ["POST /__dev/advance-clock", (ctx) => store.advanceClock(ctx.body?.seconds)],
    [
      "GET /__dev/requests",
      (ctx) => ({
        items: requestLog.list({
          path: ctx.query.get("path"),
          method: ctx.query.get("method"),
          since: Number(ctx.query.get("since") ?? 0),
          preflight: ctx.query.get("preflight") === "1",
        }),
      }),
    ],
    [
      "POST /__dev/requests/clear",
      () => {
        requestLog.clear();
        return { ok: true };
      },
    ],
    [
      "GET /__dev/pay/{id}",
      (ctx) => {
        store.settleOrders();
        const order = store.orders.get(ctx.params.id);
        if (!order) throw refuse(404, "order_not_found", "order not found", ctx.params.id);
        return Reply.html(payPage(store.orderRecord(order), ctx.query.get("message")));
      },
    ],
    [
      "POST /__dev/pay/{id}",
      (ctx) => {
        const fromForm = (ctx.headers["content-type"] ?? "").startsWith("application/x-www-form-urlencoded");
        if (!fromForm) return store.pay(ctx.params.id);
        // The pay page's button: go back to the page, showing what happened.
        let message = "支付成功";
        try {
          store.pay(ctx.params.id);
        } catch (error) {
          if (!(error instanceof Refusal)) throw error;
          message = error.message;
        }
        return Reply.redirect(`/__dev/pay/${encodeURIComponent(ctx.params.id)}?message=${encodeURIComponent(message)}`);
      },
    ],
  ];
}

function compile(routes) {
  return routes.map(([key, handler]) => {
    const [method, pattern] = key.split(" ");
    const names = [];
    const source = pattern.replace(/\{(\w+)\}/g, (_, name) => {
      names.push(name);
      return "([^/]+)";
    });
    return { key, method, regex: new RegExp(`^${source}$`), names, handler };
  });
}

class RequestLog {
  constructor() {
    this.clear();
  }

  clear() {
    this.items = [];
    this.seq = 0;
  }

  add(entry) {
    this.seq += 1;
    const record = { seq: this.seq, ...entry };
    this.items.push(record);
    if (this.items.length > REQUEST_LOG_LIMIT) this.items.shift();
    return record;
  }

  // Preflights are left out unless asked for: the browser caches them, so counting them
  // would make call counts depend on timing.
  list({ path, method, since, preflight }) {
    return this.items.filter(
      (r) =>
        r.seq > (since || 0) &&
        (!path || r.path === path) &&
        (!method || r.method === method.toUpperCase()) &&
        (preflight || r.method !== "OPTIONS"),
    );
  }
}

function decodeSegment(segment) {
  try {
    return decodeURIComponent(segment);
  } catch {
    throw refuse(400, "invalid_request", "malformed path", segment);
  }
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(refuse(413, "body_too_large", "request body is too large"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

function parseBody(text, contentType) {
  if (!text.trim()) return {};
  try {
    return JSON.parse(text);
  } catch (error) {
    // Only the pay page's form posts a form body; everything else speaks JSON.
    if ((contentType ?? "").startsWith("application/x-www-form-urlencoded")) {
      return Object.fromEntries(new URLSearchParams(text));
    }
    throw refuse(400, "invalid_json", "request body is not valid JSON", error.message);
  }
}

function send(res, status, headers, text) {
  res.writeHead(status, { ...CORS_HEADERS, "Cache-Control": "no-store", ...headers });
  res.end(text);
}

const sendJson = (res, status, value) =>
  send(res, status, { "Content-Type": "application/json; charset=utf-8" }, JSON.stringify(value));

/**
 * Builds the service. `publicBase` is what links and the relay base URL start with;
 * by default it follows the port the server is listening on.
 */
export function createService({ tokenTtlSeconds = 3600, seed = "demo", publicBase = null, log = console.log } = {}) {
  let listeningBase = "http://127.0.0.1";
  const store = new Store({ tokenTtlSeconds, seed, publicBase: () => publicBase ?? listeningBase, log });
  const requestLog = new RequestLog();
  const routes = [...compile(clientRoutes(store)), ...compile(devRoutes(store, requestLog))];

  async function handle(req, res) {
    const url = new URL(req.url, "http://service.local");
    const path = url.pathname.length > 1 ? url.pathname.replace(/\/+$/, "") : url.pathname;
    const logged =
      path.startsWith("/__dev/")
        ? null
        : requestLog.add({
            at: new Date().toISOString(),
            method: req.method,
            path,
            query: url.search,
            auth: Boolean(req.headers.authorization),
            status: null,
          });
    const finish = (status) => {
      if (logged) logged.status = status;
    };

    if (req.method === "OPTIONS") {
      finish(204);
      // Chromium asks before a public page may call a loopback address; say yes.
      send(res, 204, { "Content-Length": "0", "Access-Control-Allow-Private-Network": "true" }, "");
      return;
    }
    try {
      store.settleOrders();
      const samePath = routes.filter((r) => r.regex.test(path));
      const route = samePath.find((r) => r.method === req.method);
      if (!route) {
        if (samePath.length) throw refuse(405, "method_not_allowed", `method ${req.method} not allowed on ${path}`);
        throw refuse(404, "not_found", `no endpoint ${req.method} ${path}`);
      }
      const match = route.regex.exec(path);
      const params = Object.fromEntries(route.names.map((name, i) => [name, decodeSegment(match[i + 1])]));
      const body = req.method === "POST" ? parseBody(await readBody(req), req.headers["content-type"]) : {};
      const ctx = { route: route.key, method: req.method, path, headers: req.headers, query: url.searchParams, params, body };
      const result = await route.handler(ctx);
      if (result instanceof Reply) {
        finish(result.status);
        send(res, result.status, result.headers, result.text);
      } else {
        finish(200);
        sendJson(res, 200, result);
      }
    } catch (error) {
      if (error instanceof Refusal) {
        finish(error.status);
        sendJson(res, error.status, error.body());
        return;
      }
      log(`[error] ${req.method} ${path}: ${error?.stack ?? error}`);
      finish(500);
      sendJson(res, 500, { error: { code: "internal_error", message: "internal server error", detail: String(error?.message ?? error) } });
    }
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((error) => {
      log(`[error] ${error?.stack ?? error}`);
      if (!res.headersSent) sendJson(res, 500, { error: { code: "internal_error", message: "internal server error", detail: "" } });
    });
  });

  return {
    server,
    store,
    requestLog,
    listen(port = 8787, host = "127.0.0.1") {
      return new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, host, () => {
          server.off("error", reject);
          const actual = server.address().port;
          listeningBase = `http://127.0.0.1:${actual}`;
          resolve(actual);
        });
      });
    },
    close() {
      return new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections?.();
      });
    },
    get base() {
      return publicBase ?? listeningBase;
    },
  };
}
