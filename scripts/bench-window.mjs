#!/usr/bin/env node
// Side-by-side benchmark: the built client against Chromium `--app` showing the same built page.
// Builds nothing. For each of --runs interleaved rounds it starts each program with a fresh
// profile, watches the screen until the sign-in screen stops changing, and then sums the
// proportional memory (PSS) of the program's whole process tree. Prints each program's medians
// and the client/Chromium ratios.
//
//   node scripts/bench-window.mjs [--client build/run/corvane] [--page dist] [--runs 3]
//                                 [--chromium /usr/bin/chromium] [--client-env NAME=VALUE]...
//
// --client-env (repeatable) sets a variable of the client's environment only, to compare a WebKit
// switch without a rebuild; a bare NAME removes the variable.
//
// Without a display it runs itself under Xvfb; without a session bus, under its own bus with an
// unlocked gnome-keyring (the client reads its stored session at start).
import { execFileSync, spawn } from "node:child_process";
import { createReadStream, existsSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve, sep } from "node:path";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
};
const CLIENT = resolve(option("client", "build/run/corvane"));
const PAGE = resolve(option("page", "dist"));
const RUNS = Number(option("runs", "3"));
const CHROMIUM = option("chromium", "/usr/bin/chromium");
const CLIENT_ENV = args.flatMap((arg, at) => (arg === "--client-env" && at + 1 < args.length ? [args[at + 1]] : []));
for (const setting of CLIENT_ENV) {
  if (!/^[A-Za-z_][A-Za-z0-9_]*(=|$)/.test(setting)) {
    console.error(`bench: --client-env wants NAME=VALUE or NAME, not ${setting}`);
    process.exit(2);
  }
}
const SCREEN = { width: 1280, height: 1024 };
// A blinking caret or spinner changes a few hundred pixels: that is not a new paint.
const SAME_FRAME_PIXELS = 600;
const SETTLED_MS = 2000;
const GIVE_UP_MS = 30_000;

for (const [what, path] of [["client", CLIENT], ["page", join(PAGE, "index.html")], ["chromium", CHROMIUM]]) {
  if (!existsSync(path)) {
    console.error(`bench: no ${what} at ${path}`);
    process.exit(2);
  }
}

// --- the screen ----------------------------------------------------------------------------------

/** The root window's pixels (xwd's image data after its header). */
function grab() {
  let dump;
  for (let attempt = 1; ; attempt += 1) {
    try {
      dump = execFileSync("xwd", ["-root", "-silent"], { maxBuffer: 64 << 20, stdio: ["ignore", "pipe", "pipe"] });
      break;
    } catch (failure) {
      // xwd walks the window tree; a window that closes or opens during the walk fails it with
      // BadWindow (a program starting or stopping). The next look sees a settled tree.
      if (attempt >= 5) throw new Error(`xwd failed: ${String(failure.stderr ?? failure.message).trim()}`);
    }
  }
  const headerSize = dump.readUInt32BE(0);
  const colours = dump.readUInt32BE(76);
  return dump.subarray(headerSize + colours * 12);
}

function differingPixels(a, b) {
  if (a.length !== b.length) return Infinity;
  let count = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (a.readUInt32LE(i) !== b.readUInt32LE(i)) count += 1;
  }
  return count;
}

function distinctColours(frame) {
  const seen = new Set();
  for (let i = 0; i < frame.length && seen.size < 64; i += 4 * 97) seen.add(frame.readUInt32LE(i) & 0xffffff);
  return seen.size;
}

/**
 * Watches the screen from `started` until it has not changed for SETTLED_MS, and answers when the
 * settled picture first appeared (milliseconds after `started`).
 */
async function timeToFinalPaint(started, blank) {
  const frames = [];
  for (;;) {
    const frame = grab();
    const at = performance.now() - started;
    frames.push({ at, frame });
    const last = frames.at(-1);
    let firstSame = frames.length - 1;
    while (firstSame > 0 && differingPixels(frames[firstSame - 1].frame, last.frame) <= SAME_FRAME_PIXELS) firstSame -= 1;
    const drawn = differingPixels(blank, last.frame) > SAME_FRAME_PIXELS && distinctColours(last.frame) > 8;
    if (drawn && at - frames[firstSame].at >= SETTLED_MS) return frames[firstSame].at;
    if (at > GIVE_UP_MS) throw new Error("the screen did not settle within 30 s");
    // Only the first frame of the current run of equal frames matters later on.
    if (firstSame > 0) frames.splice(1, firstSame - 1);
    await new Promise((done) => setTimeout(done, 10));
  }
}

// --- processes -----------------------------------------------------------------------------------

function children() {
  const byParent = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!byParent.has(parent)) byParent.set(parent, []);
      byParent.get(parent).push(Number(name));
    } catch {
      // The process ended while we looked.
    }
  }
  return byParent;
}

function executable(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

/**
 * Processes outside the tree that run one of the tree's executables (another test's window or
 * browser): they share its library pages, so the tree's PSS reads lower than on a quiet machine.
 */
function outsideSharers(pids, byParent) {
  const inside = new Set(pids);
  const programs = new Set(pids.map(executable).filter((path) => path !== null));
  let count = 0;
  for (const list of byParent.values()) {
    for (const pid of list) {
      if (!inside.has(pid) && programs.has(executable(pid))) count += 1;
    }
  }
  return count;
}

function treePssKiB(root) {
  const byParent = children();
  const pids = [root];
  for (let i = 0; i < pids.length; i += 1) pids.push(...(byParent.get(pids[i]) ?? []));
  const sharers = outsideSharers(pids, byParent);
  let total = 0;
  for (const pid of pids) {
    try {
      const match = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
      if (match) total += Number(match[1]);
    } catch {
      // Gone, or a kernel thread.
    }
  }
  return { kib: total, processes: pids.length, sharers };
}

async function stop(child) {
  if (child.exitCode !== null) return;
  try {
    process.kill(-child.pid, "SIGTERM");
  } catch {
    return;
  }
  const ended = new Promise((done) => child.once("exit", done));
  const timer = setTimeout(() => {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      // Already gone.
    }
  }, 3000);
  await ended;
  clearTimeout(timer);
}

async function measure(name, argv, env) {
  const blank = grab();
  const started = performance.now();
  const child = spawn(argv[0], argv.slice(1), { env, stdio: "ignore", detached: true });
  try {
    const paintMs = await timeToFinalPaint(started, blank).catch((failure) => {
      throw new Error(`${name}: ${failure.message}`);
    });
    const { kib, processes, sharers } = treePssKiB(child.pid);
    return { name, paintMs, pssMiB: kib / 1024, processes, sharers };
  } finally {
    await stop(child);
    await new Promise((done) => setTimeout(done, 500));
  }
}

// --- the page for Chromium -----------------------------------------------------------------------

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".png": "image/png" };

async function servePage() {
  const server = createServer((request, response) => {
    const path = normalize(join(PAGE, decodeURIComponent(new URL(request.url, "http://x").pathname)));
    const file = path.startsWith(PAGE + sep) && existsSync(path) && statSync(path).isFile() ? path : join(PAGE, "index.html");
    response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(response);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

// --- the comparison ------------------------------------------------------------------------------

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

async function main() {
  if (CLIENT_ENV.length > 0) console.log(`client environment: ${CLIENT_ENV.join(" ")}`);
  const { server, url } = await servePage();
  const results = { client: [], chromium: [] };
  try {
    for (let run = 1; run <= RUNS; run += 1) {
      const profile = mkdtempSync(join(tmpdir(), "cvn-bench-profile."));
      const env = { ...process.env, XDG_CONFIG_HOME: join(profile, "config"), XDG_CACHE_HOME: join(profile, "cache"),
        XDG_DATA_HOME: join(profile, "data") };
      // The client as a user starts it: no WebKit switches unless --client-env asks for them.
      const clientEnv = { ...env };
      for (const setting of CLIENT_ENV) {
        const equals = setting.indexOf("=");
        if (equals < 0) delete clientEnv[setting];
        else clientEnv[setting.slice(0, equals)] = setting.slice(equals + 1);
      }
      const client = await measure("client", [CLIENT], clientEnv);
      const chromiumArgs = [`--app=${url}`, `--user-data-dir=${join(profile, "chromium")}`, "--window-size=560,860",
        "--no-first-run", "--no-default-browser-check", "--password-store=basic"];
      if (process.getuid?.() === 0) chromiumArgs.push("--no-sandbox");
      const chromium = await measure("chromium", [CHROMIUM, ...chromiumArgs], env);
      rmSync(profile, { recursive: true, force: true });
      for (const row of [client, chromium]) {
        results[row.name].push(row);
        console.log(`run ${run} ${row.name.padEnd(8)} paint ${row.paintMs.toFixed(0).padStart(6)} ms   PSS ${row.pssMiB.toFixed(1).padStart(7)} MiB in ${row.processes} processes${row.sharers ? `, ${row.sharers} outside processes share its programs` : ""}`);
      }
    }
  } finally {
    server.close();
  }
  const summary = Object.fromEntries(
    Object.entries(results).map(([name, rows]) => [name, { paint: median(rows.map((r) => r.paintMs)), pss: median(rows.map((r) => r.pssMiB)) }]),
  );
  console.log("");
  console.log(`median   client   paint ${summary.client.paint.toFixed(0)} ms, PSS ${summary.client.pss.toFixed(1)} MiB`);
  console.log(`median   chromium paint ${summary.chromium.paint.toFixed(0)} ms, PSS ${summary.chromium.pss.toFixed(1)} MiB`);
  console.log(`ratio    paint ${(summary.client.paint / summary.chromium.paint).toFixed(2)}x   PSS ${(summary.client.pss / summary.chromium.pss).toFixed(2)}x (client / Chromium)`);
}

if (!process.env.CVN_BENCH_INNER) {
  // Xvfb and a private bus with an unlocked keyring, then this script again inside them.
  const home = mkdtempSync(join(tmpdir(), "cvn-bench-home."));
  const inner = [process.execPath, ...process.argv.slice(1)];
  const script = 'eval "$(printf bench | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null; export GNOME_KEYRING_CONTROL; exec "$@"';
  const argv = ["dbus-run-session", "--", "bash", "-c", script, "bench",
    "xvfb-run", "-a", "-s", `-screen 0 ${SCREEN.width}x${SCREEN.height}x24`, ...inner];
  const child = spawn(argv[0], argv.slice(1), {
    stdio: "inherit",
    env: { ...process.env, CVN_BENCH_INNER: "1", HOME: home, XDG_CONFIG_HOME: join(home, ".config"),
      XDG_DATA_HOME: join(home, ".local/share"), XDG_CACHE_HOME: join(home, ".cache"), NO_AT_BRIDGE: "1" },
  });
  child.on("exit", (code) => {
    rmSync(home, { recursive: true, force: true });
    process.exit(code ?? 1);
  });
} else {
  await main();
}
