// The one way tests reach the substitute service: its own tests (in process), the browser suite
// and the desktop suites (a separate process on a fixed port, as the built client expects).
// A client speaks to the API like the page does and to the development control API under /__dev.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { DEMO_USERS } from "./lib/presets.mjs";

const SERVER = join(dirname(fileURLToPath(import.meta.url)), "server.mjs");

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** The demo seed's first customer, as the sign-in form takes it. */
export const DEMO = Object.freeze({ email: DEMO_USERS[0].email, password: DEMO_USERS[0].password });

/** Polls `probe` until it answers a truthy value, which it returns; throws naming `what` after `timeoutMs`. */
export async function waitUntil(probe, what, timeoutMs = 10_000, intervalMs = 50) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
    await sleep(intervalMs);
  }
}

/** Talks to the service at `base`. */
export function serviceClient(base) {
  /** Any request; answers {status, headers, text, json} whatever the status. */
  async function call(method, path, { body, token, headers = {} } = {}) {
    const response = await fetch(base + path, {
      method,
      headers: {
        Accept: "application/json",
        ...(body === undefined ? {} : { "Content-Type": "application/json" }),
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

  /** A request that must succeed; answers the JSON body. */
  async function ok(method, path, body, token) {
    const response = await call(method, path, { body, token });
    if (response.status < 200 || response.status > 299) throw new Error(`${method} ${path}: HTTP ${response.status} ${response.text}`);
    return response.json ?? {};
  }

  return {
    base,
    call,
    ok,
    /** The development control API: `control("POST", "/scenario", {...})`. */
    control: (method, path, body) => ok(method, `/__dev${path}`, body),
    /** Fresh state, then the given scenario settings. */
    async reset(scenario) {
      await ok("POST", "/__dev/reset", {});
      if (scenario) await ok("POST", "/__dev/scenario", scenario);
    },
    /** Signs in as the page does; answers the session record. */
    signIn: (user = DEMO) => ok("POST", "/client/login", { email: user.email, password: user.password }),
    /** Logged requests of one path, oldest first. */
    requests: async (path) => (await ok("GET", `/__dev/requests?path=${encodeURIComponent(path)}`)).items,
    async answers() {
      try {
        return (await call("GET", "/__dev/scenario")).status === 200;
      } catch {
        return false;
      }
    },
  };
}

/**
 * Starts `node service/server.mjs` on the port and waits until it answers. `args` are further
 * command-line options (`--public-base`, `--seed`...). Refuses when something already listens
 * there: a leftover service would answer in its place.
 */
export async function startServiceProcess({ port, args = [], readyMs = 10_000 } = {}) {
  const client = serviceClient(`http://127.0.0.1:${port}`);
  if (await client.answers()) throw new Error(`something already listens on ${client.base}; stop it first`);
  const child = spawn(process.execPath, [SERVER, "--port", String(port), ...args], { stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const exited = once(child, "exit");
  try {
    await waitUntil(async () => {
      if (child.exitCode !== null) throw new Error(`it exited with ${child.exitCode}`);
      return client.answers();
    }, `the service on ${client.base}`, readyMs);
  } catch (error) {
    child.kill("SIGKILL");
    throw new Error(`${error.message}\n${output}`);
  }
  return {
    ...client,
    port,
    output: () => output,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await Promise.race([exited, sleep(3000)]);
        if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
      }
    },
  };
}

/** The error record every refusal carries, for one-line assertions. */
export function errorOf(response) {
  return { status: response.status, code: response.json?.error?.code, message: response.json?.error?.message };
}
