// The one way tests reach the substitute service: its own tests (in process), the browser suite
// and the desktop suites (a separate process on a fixed port, as the built client expects).
// A client speaks to the API like the page does and to the development control API under /__dev.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const SERVER = join(dirname(fileURLToPath(import.meta.url)), "server.mjs");

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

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
  const deadline = Date.now() + readyMs;
  while (!(await client.answers())) {
    if (child.exitCode !== null || Date.now() > deadline) {
      child.kill("SIGKILL");
      throw new Error(`the service on ${client.base} did not start\n${output}`);
    }
    await sleep(50);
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
