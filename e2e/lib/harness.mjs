// Drives the real Corvane window through WebKitWebDriver. Every scenario gets a world of its own:
// a temporary HOME with XDG directories, its own session bus (with or without an unlocked
// gnome-keyring), and its own WebKitWebDriver, which starts the application binary. The
// substitute service is shared and reset between scenarios. The display comes from the caller
// (scripts/test-steps/50-desktop-e2e.sh runs everything under xvfb-run).
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { chmod, cp, mkdtemp, mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { Builder, By, until } from "selenium-webdriver";
import { DEMO, serviceClient, startServiceProcess, waitUntil } from "../../service/harness.mjs";

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
export const REPO = resolve(here, "../..");
const BUILD_DIR = resolve(REPO, process.env.CVN_BUILD_DIR ?? "build/test");
export const APP = process.env.CVN_APP ?? join(BUILD_DIR, "corvane");
export const INVOKE = process.env.CVN_INVOKE ?? join(BUILD_DIR, "cvn-invoke");
// The API base the test build was compiled with; the service must listen there.
export const API_BASE = (process.env.CVN_API_BASE ?? "http://127.0.0.1:18787").replace(/\/+$/, "");
const SERVICE_PORT = Number(new URL(API_BASE).port);

export { DEMO };
// Session creation hangs when the binary does not allow automation: bound it.
const SESSION_TIMEOUT_MS = 30_000;
export const UI_TIMEOUT_MS = 15_000;

export function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

async function freePort() {
  const server = createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

/** The one polling helper, with the argument order this suite always used. */
const poll = (check, ms, what, interval = 50) => waitUntil(check, what, ms, interval);

// --- the substitute service ------------------------------------------------------------------

export class Service {
  #process = null;
  #client = serviceClient(API_BASE);

  /** publicBase: what the service's links and relay base_url start with (default: itself). */
  async start({ publicBase } = {}) {
    this.#process = await startServiceProcess({
      port: SERVICE_PORT,
      args: publicBase ? ["--public-base", publicBase] : [],
    });
  }

  async stop() {
    if (!this.#process) return;
    const running = this.#process;
    this.#process = null;
    await running.stop();
    await poll(async () => !(await this.#client.answers()), 5_000, "service stopped");
  }

  /** GET the control path, or POST the body to it. */
  dev(path, body) {
    return this.#client.ok(body === undefined ? "GET" : "POST", path, body);
  }

  /** Fresh service state with the given scenario settings. */
  reset(scenario) {
    return this.#client.reset(scenario);
  }

  requests(path) {
    return this.#client.requests(path);
  }
}

// --- one scenario's world --------------------------------------------------------------------

// A session bus that offers no service activation: a desktop session where no keyring runs.
const BARE_BUS_CONFIG = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

/**
 * secrets: "keyring" (a session bus with an unlocked gnome-keyring), "no-secret-service" (a
 * session bus on which nothing provides the Secret Service), "no-bus" (no session bus at all).
 * timeZone: the user's time zone (TZ), else the machine's.
 */
export class World {
  constructor({ secrets = "keyring", timeZone } = {}) {
    this.secrets = secrets;
    this.timeZone = timeZone;
    this.home = null;
    this.bus = null;
    this.driverUrl = null;
    this.driverPid = null;
    this.driverLog = "";
    this.#children = [];
  }

  #children;

  get env() {
    const home = this.home;
    return {
      PATH: process.env.PATH,
      DISPLAY: process.env.DISPLAY,
      XAUTHORITY: process.env.XAUTHORITY ?? "",
      LANG: "C.UTF-8",
      // A desktop session names the user's shell; the Codex doctor asks it.
      SHELL: "/bin/bash",
      HOME: home,
      XDG_CONFIG_HOME: join(home, ".config"),
      XDG_CACHE_HOME: join(home, ".cache"),
      XDG_DATA_HOME: join(home, ".local/share"),
      XDG_STATE_HOME: join(home, ".local/state"),
      XDG_RUNTIME_DIR: join(home, ".run"),
      NO_AT_BRIDGE: "1",
      ...(this.timeZone ? { TZ: this.timeZone } : {}),
      ...(this.bus ? { DBUS_SESSION_BUS_ADDRESS: this.bus } : {}),
    };
  }

  async start() {
    if (!process.env.DISPLAY) throw new Error("no DISPLAY: run under xvfb-run");
    this.home = await mkdtemp(join(tmpdir(), "cvn-e2e-home-"));
    // A new account's home: Debian's own start-up files (.profile sources .bashrc).
    await cp("/etc/skel", this.home, { recursive: true }).catch(() => {});
    for (const dir of [".config", ".cache", ".local/share", ".local/state", ".run"]) {
      await mkdir(join(this.home, dir), { recursive: true });
    }
    await chmod(join(this.home, ".run"), 0o700);
    const port = await freePort();
    this.driverUrl = `http://127.0.0.1:${port}`;

    // The shell reports the bus address and its own pid (which becomes WebKitWebDriver's).
    const script = [
      "set -e",
      this.secrets === "keyring"
        ? 'eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"; export GNOME_KEYRING_CONTROL'
        : ":",
      'echo "cvn-bus=${DBUS_SESSION_BUS_ADDRESS:-}"',
      'echo "cvn-pid=$$"',
      `exec WebKitWebDriver --port=${port}`,
    ].join("\n");
    let argv;
    if (this.secrets === "no-bus") {
      // A bus address that leads nowhere, so GLib does not start one of its own either.
      this.bus = `unix:path=${join(this.home, ".run/no-such-bus")}`;
      argv = ["bash", "-c", script];
    } else if (this.secrets === "no-secret-service") {
      const config = join(this.home, "bare-bus.conf");
      await writeFile(config, BARE_BUS_CONFIG);
      argv = ["dbus-run-session", `--config-file=${config}`, "--", "bash", "-c", script];
    } else {
      argv = ["dbus-run-session", "--", "bash", "-c", script];
    }
    const child = spawn(argv[0], argv.slice(1), { env: this.env, stdio: ["ignore", "pipe", "pipe"], detached: true });
    this.#children.push(child);
    child.stdout.on("data", (chunk) => (this.driverLog += chunk));
    child.stderr.on("data", (chunk) => (this.driverLog += chunk));
    await poll(async () => /cvn-pid=\d+/.test(this.driverLog), 15_000, `session bus and keyring\n${this.driverLog}`);
    const bus = /cvn-bus=(.*)/.exec(this.driverLog)[1].trim();
    if (this.secrets !== "no-bus") this.bus = bus;
    this.driverPid = Number(/cvn-pid=(\d+)/.exec(this.driverLog)[1]);
    await poll(async () => (await fetch(`${this.driverUrl}/status`)).ok, 15_000, `WebKitWebDriver\n${this.driverLog}`);
  }

  /**
   * Starts the application in a WebDriver session; answers an App. binary: a program to start
   * instead of the application (e.g. a wrapper that starts it and records how it ended).
   */
  async launch({ binary = APP } = {}) {
    const builder = new Builder().usingServer(this.driverUrl).withCapabilities({
      browserName: "Corvane",
      "webkitgtk:browserOptions": { binary, args: [] },
    });
    const driver = await withTimeout(
      Promise.resolve(builder.build()).then(async (d) => {
        await d.getSession();
        return d;
      }),
      SESSION_TIMEOUT_MS,
      `WebDriver session with ${APP} (does the build allow automation?)\n${this.driverLog}`,
    );
    await driver.manage().setTimeouts({ script: 10_000, pageLoad: 20_000, implicit: 0 });
    return new App(this, driver);
  }

  /** Pids of the application processes WebKitWebDriver started. */
  async appPids() {
    try {
      const children = (await readFile(`/proc/${this.driverPid}/task/${this.driverPid}/children`, "utf8")).trim();
      return children ? children.split(/\s+/).map(Number) : [];
    } catch {
      return [];
    }
  }

  /** Runs one command of the application's command table in this world (same HOME, same bus). */
  async invoke(command, args) {
    const argv = args === undefined ? [command] : [command, JSON.stringify(args)];
    try {
      const { stdout } = await run(INVOKE, argv, { env: this.env, timeout: 20_000 });
      return { ok: true, value: JSON.parse(stdout) };
    } catch (error) {
      if (typeof error.code !== "number") throw error;
      return { ok: false, error: String(error.stderr).trim() };
    }
  }

  /** Locks the keyring's login collection, as the desktop does when the screen locks. */
  async lockKeyring() {
    await run(
      "gdbus",
      ["call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
        "--method", "org.freedesktop.Secret.Service.Lock", "['/org/freedesktop/secrets/collection/login']"],
      { env: this.env, timeout: 10_000 },
    );
  }

  path(...parts) {
    return join(this.home, ...parts);
  }

  async stop() {
    for (const child of this.#children) {
      if (child.exitCode === null && child.signalCode === null) {
        // The whole process group started for this world: shell, bus, keyring, driver, app.
        try {
          process.kill(-child.pid, "SIGTERM");
        } catch {}
        await withTimeout(once(child, "exit"), 5_000, "world shut down").catch(() => {
          try {
            process.kill(-child.pid, "SIGKILL");
          } catch {}
        });
      }
    }
    // The keyring daemon leaves its own process group; it ends with its bus.
    if (this.home) await rm(this.home, { recursive: true, force: true });
  }
}

// --- finding what the user sees: by role and accessible name ------------------------------------
// The browser suite finds controls as a user (and assistive technology) does, by role and name;
// these XPath locators do the same in the real window. The name follows the accessible-name
// rules the page relies on: aria-labelledby, else aria-label, else the text, else the title.

/** An XPath string literal for any text (XPath 1.0 has no escapes). */
function literal(text) {
  if (!text.includes('"')) return `"${text}"`;
  if (!text.includes("'")) return `'${text}'`;
  return `concat(${text.split('"').map((part) => `"${part}"`).join(`, '"', `)})`;
}

/** A predicate on the context node: its accessible name is `name` (or contains it). */
function named(name, { exact = true } = {}) {
  const is = (value) => (exact ? `${value}=${literal(name)}` : `contains(${value}, ${literal(name)})`);
  const labelledBy = `//*[${is("normalize-space(.)")}]/@id`;
  return (
    `((@aria-labelledby and @aria-labelledby=${labelledBy})` +
    ` or (not(@aria-labelledby) and @aria-label and ${is("@aria-label")})` +
    ` or (not(@aria-labelledby) and not(@aria-label) and normalize-space(.)!="" and ${is("normalize-space(.)")})` +
    ` or (not(@aria-labelledby) and not(@aria-label) and normalize-space(.)="" and ${is("@title")}))`
  );
}

/** A form control's accessible name: aria-label, a label naming its id, or the label around it. */
function labelled(label, { exact = true } = {}) {
  const is = (value) => (exact ? `${value}=${literal(label)}` : `contains(${value}, ${literal(label)})`);
  return `(${is("@aria-label")} or @id=//label[${is("normalize-space(.)")}]/@for or (not(@aria-label) and ancestor::label[${is("normalize-space(.)")}]))`;
}

const scope = (inside) => (inside ? `(${inside.xpath})` : "");
const locator = (xpath, what) => ({ xpath, what });

export const role = {
  /** A button (a <button> or role=button) by its accessible name; exact: false finds one whose name contains it. */
  button: (name, { exact = true, inside } = {}) =>
    locator(`${scope(inside)}//*[(self::button or @role="button") and ${named(name, { exact })}]`, `button "${name}"`),
  /** The form's submit button of that name (a sign-in form has a mode switch of the same name). */
  submit: (name, { inside } = {}) =>
    locator(`${scope(inside)}//button[@type="submit" and ${named(name)}]`, `submit button "${name}"`),
  /** A text field, checkbox or select by its label. */
  field: (label, { inside } = {}) =>
    locator(`${scope(inside)}//*[(self::input or self::textarea or self::select) and ${labelled(label)}]`, `field "${label}"`),
  /** A radio button by its label; exact: false finds one whose label contains it. */
  radio: (label, { exact = true, inside } = {}) =>
    locator(`${scope(inside)}//input[@type="radio" and ${labelled(label, { exact })}]`, `radio "${label}"`),
  dialog: (name) => locator(`//*[@role="dialog" and ${named(name)}]`, `dialog "${name}"`),
  heading: (name) => locator(`//*[(self::h1 or self::h2 or self::h3 or @role="heading") and ${named(name)}]`, `heading "${name}"`),
};

// In the page: the first node an XPath finds, or null.
const FIRST_NODE = "document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue";

// --- the running application -----------------------------------------------------------------

export class App {
  constructor(world, driver) {
    this.world = world;
    this.driver = driver;
  }

  find(css) {
    return this.driver.findElement(By.css(css));
  }

  /** Waits for a CSS selector or a `role` locator to find an element; answers it. */
  async waitFor(target, ms = UI_TIMEOUT_MS) {
    const [by, what] = typeof target === "string" ? [By.css(target), target] : [By.xpath(target.xpath), target.what];
    return this.driver.wait(until.elementLocated(by), ms, `${what} did not appear`);
  }

  /** Every element a `role` locator finds now. */
  all(target) {
    return this.driver.findElements(By.xpath(target.xpath));
  }

  /** Clicks what a `role` locator finds, once it is there. */
  async click(target, ms = UI_TIMEOUT_MS) {
    await (await this.waitFor(target, ms)).click();
  }

  // These ask the page itself, so an element that React replaces meanwhile does not matter. They
  // take a CSS selector or a `role` locator.
  #present(target) {
    return typeof target === "string"
      ? this.script("return document.querySelector(arguments[0]) !== null", target)
      : this.script(`return ${FIRST_NODE} !== null`, target.xpath);
  }

  async waitPresent(target, ms = UI_TIMEOUT_MS) {
    await this.driver.wait(() => this.#present(target), ms, `${target.what ?? target} not shown`);
  }

  async waitGone(target, ms = UI_TIMEOUT_MS) {
    await this.driver.wait(async () => !(await this.#present(target)), ms, `${target.what ?? target} still shown`);
  }

  /** Waits until the control a `role` locator finds is shown and disabled (or, with false, enabled). */
  async waitDisabled(target, disabled = true, ms = UI_TIMEOUT_MS) {
    await this.driver.wait(
      () => this.script(`const node = ${FIRST_NODE}; return node !== null && node.disabled === arguments[1];`, target.xpath, disabled),
      ms,
      `${target.what} not ${disabled ? "disabled" : "enabled"}`,
    );
  }

  /** Presses keys where the focus is, as on the keyboard (Key from selenium-webdriver for special keys). */
  async press(...keys) {
    await this.driver.actions().sendKeys(...keys).perform();
  }

  /** Waits until fn(text of the first match of css) holds; answers that text. */
  async waitText(css, predicate, ms = UI_TIMEOUT_MS, what = `text of ${css}`) {
    let last = null;
    try {
      return await this.driver.wait(async () => {
        const elements = await this.driver.findElements(By.css(css));
        if (elements.length === 0) return false;
        last = await elements[0].getText().catch(() => null);
        return last !== null && predicate(last) ? last : false;
      }, ms);
    } catch (error) {
      throw new Error(`${what}: last seen ${JSON.stringify(last)} (${error.message})`);
    }
  }

  feedbackText(predicate, ms) {
    return this.waitText(".feedback", predicate, ms, "feedback line");
  }

  async signIn({ email, password } = DEMO) {
    const emailField = await this.waitFor(role.field("邮箱"));
    await emailField.sendKeys(email);
    await (await this.waitFor(role.field("密码"))).sendKeys(password);
    await this.click(role.submit("登录"));
  }

  /** The dashboard is up and its first data refresh has finished (its button is usable again). */
  async waitDashboard(ms = UI_TIMEOUT_MS) {
    await this.waitFor(role.heading("Codex 服务助手"), ms);
    await this.waitDisabled(role.button("刷新"), false, ms).catch((error) => {
      throw new Error(`first data refresh did not finish (${error.message})`);
    });
  }

  script(source, ...args) {
    return this.driver.executeScript(source, ...args);
  }

  /** The X window of the application: its id and size. */
  async window() {
    const { stdout } = await run("xwininfo", ["-name", "Corvane"], { env: this.world.env });
    const number = (label) => Number(new RegExp(`${label}:\\s+(\\d+)`).exec(stdout)[1]);
    return { id: /Window id: (0x[0-9a-f]+)/.exec(stdout)[1], width: number("Width"), height: number("Height") };
  }

  /** Pixels of a rectangle of the window as the X server has them, i.e. what was painted. */
  async grab(window, { x, y, width, height }) {
    const { stdout } = await run("import", ["-silent", "-window", window.id, "-depth", "8", "rgb:-"], {
      env: this.world.env,
      encoding: "buffer",
      maxBuffer: 1 << 26,
    });
    assert.equal(stdout.length, window.width * window.height * 3, "raw RGB of the whole window");
    const rows = [];
    for (let row = y; row < y + height; row++) {
      const start = (row * window.width + x) * 3;
      rows.push(stdout.subarray(start, start + width * 3));
    }
    return Buffer.concat(rows);
  }

  /** Ends the application the way WebDriver closes a browser: its window closes. */
  async quit() {
    await withTimeout(this.driver.quit(), 15_000, "closing the application");
    await poll(async () => (await this.world.appPids()).length === 0, 10_000, "application process to exit");
  }
}
