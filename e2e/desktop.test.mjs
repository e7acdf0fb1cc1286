// The whole client in its real window: page, bridge, command table, keyring, Codex files and
// the substitute service together, as a customer runs them.
import assert from "node:assert/strict";
import { chmod, mkdir, readdir, readFile, stat, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { once } from "node:events";
import { after, afterEach, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { parse as parseToml } from "smol-toml";
import { chineseGlyphProblems } from "./lib/glyphs.mjs";
import { API_BASE, APP, DEMO, role, Service, World } from "./lib/harness.mjs";

const service = new Service();
let world = null;

async function openWorld(options) {
  world = new World(options);
  await world.start();
  return world;
}

before(() => service.start());
after(() => service.stop());
afterEach(async () => {
  await world?.stop();
  world = null;
});

// The configure row: its name is "一键配置" followed by a caption that depends on the accounts.
const ONE_CLICK_SETUP = role.button("一键配置", { exact: false });

const mode = async (path) => (await stat(path)).mode & 0o777;
const exists = (path) => stat(path).then(() => true, () => false);

describe("session", () => {
  test("a signed-in session comes back from the keyring after a restart", async () => {
    await service.reset();
    await openWorld();
    let app = await world.launch();
    await app.signIn();
    await app.waitDashboard();
    assert.equal(await app.driver.getTitle(), "Corvane");
    assert.deepEqual(await app.script(chineseGlyphProblems), [], "the window draws Chinese text with real glyphs");

    // The record the window saved is in the keyring, readable by a second process.
    const stored = await world.invoke("load_session");
    assert.equal(stored.ok, true, stored.error);
    assert.equal(stored.value?.email, DEMO.email);
    assert.match(stored.value?.access_token ?? "", /\S/);
    assert.equal(stored.value?.api_base, API_BASE);

    await app.quit();
    assert.deepEqual(await world.appPids(), [], "the application process ended with its window");

    app = await world.launch();
    await app.waitDashboard();
    assert.equal((await app.all(role.field("邮箱"))).length, 0, "no sign-in screen");
    assert.match(await app.find(".home-flow p").getText(), new RegExp(DEMO.email.replace(".", "\\.")));
    assert.equal((await service.requests("/client/login")).filter((r) => r.method === "POST").length, 1, "signed in once, restored once");
    await app.quit();
  });

  test("a locked keyring is reported at start, never taken for a signed-out user", async () => {
    await service.reset();
    await openWorld();
    let app = await world.launch();
    await app.signIn();
    await app.waitDashboard();
    await app.quit();

    await world.lockKeyring();
    app = await world.launch();
    const text = await app.feedbackText((t) => t !== "");
    assert.match(text, /^read credential: Couldn't access platform secure storage: \S/);
    assert.equal((await app.driver.findElements({ css: "main.app" })).length, 0, "no dashboard from a locked keyring");
    await app.quit();
  });
});

describe("one-click setup", () => {
  // A Codex configuration the customer already had: comments, another provider, other entries.
  const OLD_CONFIG = [
    "# my Codex settings — keep this comment",
    'model = "o3"',
    'model_provider = "oldrelay"',
    "",
    "# the relay I used before",
    "[model_providers.oldrelay]",
    'name = "Old relay"',
    'base_url = "https://old.example/v1"',
    'env_key = "OLD_KEY"',
    "",
    "[history]",
    'persistence = "none" # inline comment',
    "",
  ].join("\n");

  test("writes the Codex files, shows the self-check, and sign-out removes only the env file", async () => {
    await service.reset({ egressIp: "198.51.100.77" });
    const user = (await service.dev(`/__dev/users?email=${encodeURIComponent(DEMO.email)}`)).user;
    await openWorld();
    const codex = world.path(".codex");
    await mkdir(codex, { recursive: true });
    await writeFile(`${codex}/config.toml`, OLD_CONFIG);
    // An earlier Codex login: its other members stay, and the loose mode is tightened.
    await writeFile(`${codex}/auth.json`, JSON.stringify({ tokens: { id_token: "keep-me" }, OPENAI_API_KEY: "sk-old" }));
    await chmod(`${codex}/auth.json`, 0o644);

    const app = await world.launch();
    await app.signIn();
    await app.waitDashboard();
    assert.equal(await app.find(".status-dot").getText(), "Codex 未配置");

    await app.click(ONE_CLICK_SETUP);
    const message = await app.feedbackText((text) => text.startsWith("Codex 配置已写入"));
    assert.equal(message, "Codex 配置已写入，出口 198.51.100.77");
    await app.waitText(".status-dot", (text) => text === "Codex 已可用", undefined, "status label");

    // config.toml: the service's relay is the provider now; everything else is kept.
    const config = await readFile(`${codex}/config.toml`, "utf8");
    const toml = JSON.parse(JSON.stringify(parseToml(config))); // plain objects for deepEqual
    assert.equal(toml.model_provider, "corvane", config);
    assert.equal(toml.model, "gpt-5-codex");
    assert.deepEqual(toml.model_providers.corvane, {
      name: "Corvane",
      base_url: `${API_BASE}/v1`,
      wire_api: "responses",
      requires_openai_auth: true,
    });
    assert.deepEqual(toml.model_providers.oldrelay, { name: "Old relay", base_url: "https://old.example/v1", env_key: "OLD_KEY" });
    assert.deepEqual(toml.history, { persistence: "none" });
    for (const comment of ["# my Codex settings — keep this comment", "# the relay I used before", "# inline comment"]) {
      assert.ok(config.includes(comment), `kept: ${comment}\n--- config.toml ---\n${config}`);
    }

    // The backup holds the file as it was.
    const backups = (await readdir(codex)).filter((name) => /^config\.cvn-backup-.+\.toml$/.test(name));
    assert.equal(backups.length, 1, `one backup: ${backups}`);
    assert.equal(await readFile(`${codex}/${backups[0]}`, "utf8"), OLD_CONFIG);

    // The key, where the Codex CLI and the shell find it, readable by the user only.
    assert.deepEqual(JSON.parse(await readFile(`${codex}/auth.json`, "utf8")), {
      OPENAI_API_KEY: user.api_key,
      tokens: { id_token: "keep-me" },
    });
    assert.equal(await readFile(`${codex}/corvane.env`, "utf8"), `export CVN_API_KEY='${user.api_key}'\n`);
    for (const name of ["auth.json", "corvane.env"]) {
      assert.equal(await mode(`${codex}/${name}`), 0o600, `${name} mode`);
    }

    await app.click(role.button("退出"));
    await app.waitFor(role.field("邮箱"));
    assert.equal(await exists(`${codex}/corvane.env`), false, "corvane.env removed at sign-out");
    assert.equal(await exists(`${codex}/auth.json`), true, "auth.json kept at sign-out");
    const stored = await world.invoke("load_session");
    assert.deepEqual(stored, { ok: true, value: null }, "the keyring no longer holds a session");
    await app.quit();
  });

  test("the window keeps painting while a slow command runs, and later clicks wait their turn", async () => {
    const delayMs = 4000;
    await service.reset({ codexConfigDelayMs: delayMs });
    await openWorld();
    const app = await world.launch();
    await app.signIn();
    await app.waitDashboard();

    await app.click(ONE_CLICK_SETUP);
    const started = Date.now();
    await app.waitPresent(".config-row .spin", 2000);

    // The spinner turns: its animated transform moves on between two readings...
    const SPINNER = "const spinner = document.querySelector('.config-row .spin');";
    const angle = () => app.script(`${SPINNER} return spinner && getComputedStyle(spinner).transform`);
    const first = await angle();
    assert.ok(first && first !== "none", `spinner transform: ${first}`);
    await app.driver.wait(async () => (await angle()) !== first, 2000, "spinner transform did not change");

    // ...and the window on the X server is repainted with it.
    const box = await app.script(
      `${SPINNER} const r = spinner.getBoundingClientRect();
       return {x: Math.floor(r.x), y: Math.floor(r.y), width: Math.ceil(r.width), height: Math.ceil(r.height)}`,
    );
    // Three different pictures of the spinner's square: painted again and again, not just once
    // (the first grab may still show the frame from before the click).
    const window = await app.window();
    const seen = new Set();
    await app.driver.wait(
      async () => seen.add((await app.grab(window, box)).toString("base64")).size >= 3,
      3000,
      "the window was not repainted while the command ran",
    );

    // A click on 刷新 is taken at once, while the configuration is still being fetched...
    const refresh = role.button("刷新");
    await app.click(refresh);
    await app.waitDisabled(refresh, true, 1000);
    assert.ok(Date.now() - started < delayMs, "the page answered the click while the command ran");
    // ...and its own command is answered only after the running one.
    await app.waitDisabled(refresh, false, delayMs + 10_000);
    const refreshed = Date.now() - started;
    assert.ok(refreshed >= delayMs - 250, `refresh finished ${refreshed} ms after the configuration began`);

    await app.feedbackText((text) => text.startsWith("Codex 配置已写入"), 15_000);
    await app.quit();
  });
});

describe("the Codex doctor", () => {
  test("after setup over a ChatGPT sign-in it names CODEX_HOME from the user's shell; 检查 sees it gone", async () => {
    await service.reset();
    const user = (await service.dev(`/__dev/users?email=${encodeURIComponent(DEMO.email)}`)).user;
    await openWorld();
    const codex = world.path(".codex");
    await mkdir(codex, { recursive: true });
    const chatgpt = { auth_mode: "chatgpt", tokens: { id_token: "h.p.s", refresh_token: "rt" }, last_refresh: "2026-12-01T00:00:00Z" };
    await writeFile(`${codex}/auth.json`, JSON.stringify(chatgpt));
    const bashrc = world.path(".bashrc");
    const startup = await readFile(bashrc, "utf8");
    await writeFile(bashrc, `${startup}\nexport CODEX_HOME="$HOME/other-codex"\n`);

    const app = await world.launch();
    await app.signIn();
    await app.waitDashboard();
    await app.click(ONE_CLICK_SETUP);
    await app.feedbackText((text) => text.startsWith("Codex 配置已写入"));

    // The doctor runs by itself after the setup and asks the login shell.
    const finding = await app.waitText(".codex-finding", (text) => text.includes("CODEX_HOME"), 20_000, "doctor finding");
    assert.match(finding, /你的登录 shell 导出了 CODEX_HOME/);
    assert.ok(finding.includes(`CODEX_HOME=${world.path("other-codex")}`), finding);
    assert.equal((await app.driver.findElements({ css: ".codex-finding" })).length, 1, "nothing else found");

    // The ChatGPT sign-in no longer wins over the key, and it waits in a private backup.
    assert.deepEqual(JSON.parse(await readFile(`${codex}/auth.json`, "utf8")), {
      ...chatgpt,
      auth_mode: "apikey",
      OPENAI_API_KEY: user.api_key,
    });
    const backups = (await readdir(codex)).filter((name) => /^auth\.cvn-backup-\d{14}\.json$/.test(name));
    assert.equal(backups.length, 1, `one auth backup: ${backups}`);
    assert.deepEqual(JSON.parse(await readFile(`${codex}/${backups[0]}`, "utf8")), chatgpt);
    assert.equal(await mode(`${codex}/${backups[0]}`), 0o600);

    await writeFile(bashrc, startup);
    await app.click(role.button("检查"));
    await app.waitText(".codex-doctor", (text) => text === "未发现影响 Codex 的问题", 20_000, "doctor answer");
    await app.quit();
  });
});

describe("restoring a backup", () => {
  // What the customer had before one-click setup: their own relay and a ChatGPT sign-in.
  const OWN_CONFIG = '# mine\nmodel_provider = "myrelay"\n\n[model_providers.myrelay]\nname = "My relay"\nbase_url = "https://relay.example/v1"\n';
  const CHATGPT_AUTH = '{\n  "auth_mode": "chatgpt",\n  "tokens": { "id_token": "h.p.s", "refresh_token": "rt" }\n}\n';
  // An older backup placed by hand, config only, named as the client names them.
  const OLDER = "20261001083000";
  const OLDER_CONFIG = 'model_provider = "homebrew"\n';
  const backupStamps = async (codex) =>
    (await readdir(codex)).flatMap((name) => /^config\.cvn-backup-(\d{14})\.toml$/.exec(name)?.[1] ?? []).sort();
  // The stamp is UTC; the page shows that moment in the window's local date and time.
  const shownTime = (app, stamp) =>
    app.script(
      "const s = arguments[0]; return new Date(Date.UTC(+s.slice(0, 4), +s.slice(4, 6) - 1, +s.slice(6, 8), +s.slice(8, 10), +s.slice(10, 12), +s.slice(12, 14))).toLocaleString();",
      stamp,
    );

  test("恢复 lists the backups, Escape closes, the chosen one comes back byte for byte", async () => {
    await service.reset();
    // A customer east of UTC: the backup names' UTC time must be shown as their own clock reads it.
    await openWorld({ timeZone: "Asia/Shanghai" });
    const codex = world.path(".codex");
    await mkdir(codex, { recursive: true });
    await writeFile(`${codex}/config.toml`, OWN_CONFIG);
    await chmod(`${codex}/config.toml`, 0o640);
    await writeFile(`${codex}/auth.json`, CHATGPT_AUTH);
    await writeFile(`${codex}/config.cvn-backup-${OLDER}.toml`, OLDER_CONFIG);

    const app = await world.launch();
    await app.signIn();
    await app.waitDashboard();
    await app.click(ONE_CLICK_SETUP);
    await app.feedbackText((text) => text.startsWith("Codex 配置已写入"));
    await app.waitText(".status-dot", (text) => text === "Codex 已可用", undefined, "status label");
    const [older, setupStamp] = await backupStamps(codex);
    assert.equal(older, OLDER);
    assert.match(setupStamp ?? "", /^\d{14}$/, "one-click setup made a backup");
    const configured = { config: await readFile(`${codex}/config.toml`), auth: await readFile(`${codex}/auth.json`) };
    assert.equal(await exists(`${codex}/corvane.env`), true);

    // The dialog lists both, newest first; Escape closes it and nothing changes.
    const open = role.button("恢复");
    const dialog = role.dialog("恢复以前的 Codex 配置");
    await app.waitDisabled(open, false);
    await app.click(open);
    await app.waitFor(dialog);
    const options = await app.script(
      "return [...document.querySelectorAll('[role=dialog] label')].map((label) => label.textContent.trim())",
    );
    const [setupTime, olderTime] = [await shownTime(app, setupStamp), await shownTime(app, OLDER)];
    assert.deepEqual(options, [`${setupTime} · myrelay · 含 ChatGPT 登录`, `${olderTime} · homebrew`]);
    await app.press(Key.ESCAPE);
    await app.waitGone(dialog);
    assert.deepEqual(await backupStamps(codex), [OLDER, setupStamp], "Escape restored nothing");
    assert.deepEqual(await readFile(`${codex}/config.toml`), configured.config);

    // Pick the backup one-click setup made, confirm with Enter.
    await app.click(open);
    await app.click(role.radio(`${setupTime} · myrelay`, { exact: false, inside: dialog }));
    const confirm = role.button("恢复所选备份", { inside: dialog });
    await app.waitDisabled(confirm, false);
    await (await app.waitFor(confirm)).sendKeys(Key.ENTER);
    const message = await app.feedbackText((text) => text.startsWith("已恢复"), 20_000);
    assert.equal(message, `已恢复 ${setupTime} 的 Codex 配置`);
    await app.waitGone(dialog);
    await app.waitText(".status-dot", (text) => text === "Codex 未配置", undefined, "status label after the restore");

    // The customer's own files are back, byte for byte; config.toml with its backup's mode.
    assert.deepEqual(await readFile(`${codex}/config.toml`), Buffer.from(OWN_CONFIG));
    assert.deepEqual(await readFile(`${codex}/auth.json`), Buffer.from(CHATGPT_AUTH));
    // A config.toml others could not read was backed up 0600, and comes back so.
    assert.equal(await mode(`${codex}/config.cvn-backup-${setupStamp}.toml`), 0o600);
    assert.equal(await mode(`${codex}/config.toml`), 0o600);
    assert.equal(await mode(`${codex}/auth.json`), 0o600);
    assert.equal(await exists(`${codex}/corvane.env`), false, "the key is no longer exported for a config that does not use it");
    // What the restore replaced waits in a backup of its own, so the restore can be undone.
    const stamps = await backupStamps(codex);
    assert.equal(stamps.length, 3, `${stamps}`);
    const undo = stamps[2];
    assert.ok(undo > setupStamp, `${undo} after ${setupStamp}`);
    assert.deepEqual(await readFile(`${codex}/config.cvn-backup-${undo}.toml`), configured.config);
    assert.deepEqual(await readFile(`${codex}/auth.cvn-backup-${undo}.json`), configured.auth);
    await app.quit();
  });
});

describe("failures reach the user", () => {
  const UNREACHABLE = "Couldn't access platform secure storage: ";
  for (const secrets of ["no-secret-service", "no-bus"]) {
    test(`no keyring (${secrets}): sign-in shows the credential-store error and the window lives on`, async () => {
      await service.reset();
      await openWorld({ secrets });
      const app = await world.launch();
      // Restoring at start already meets the missing store.
      const atStart = await app.feedbackText((text) => text !== "");
      assert.match(atStart, new RegExp(`^read credential: ${UNREACHABLE}\\S`));

      await app.signIn();
      const text = await app.feedbackText((t) => t.startsWith("save credential: "));
      assert.match(text, new RegExp(`^save credential: ${UNREACHABLE}\\S`));
      assert.equal((await service.requests("/client/login")).filter((r) => r.method === "POST").length, 1, "the service was asked");
      assert.equal((await app.driver.findElements({ css: "main.app" })).length, 0, "no dashboard without a stored session");

      // Nothing crashed: the application still runs and its page still answers.
      assert.equal((await world.appPids()).length, 1);
      assert.equal(await app.script("return document.title"), "Corvane");
      await app.quit();
    });
  }

  test("the service down: sign-in says it cannot reach the service", async () => {
    await openWorld();
    await service.stop();
    try {
      const app = await world.launch();
      await app.signIn();
      const text = await app.feedbackText((t) => t !== "");
      assert.equal(text, `无法连接到 Corvane 服务，请检查网络后重试。服务地址：${API_BASE}`);
      assert.equal((await world.appPids()).length, 1);
      await app.quit();
    } finally {
      await service.start();
    }
  });
});

describe("the sealed window", () => {
  // A foreign site on another port: every request it gets is recorded, and its page tries every
  // way into the desktop it can see.
  async function foreignSite() {
    const hits = [];
    const page = `<!doctype html><script>
      const tries = [];
      try { tries.push(window.webkit.messageHandlers.cvn.postMessage('{"name":"clear_session"}')); } catch (e) {}
      try { tries.push(window.__CVN_DESKTOP__.invoke("clear_session", {})); } catch (e) {}
      try { tries.push(window.top.__CVN_DESKTOP__.invoke("clear_session", {})); } catch (e) {}
      Promise.allSettled(tries).then((r) => fetch("/report?" + encodeURIComponent(JSON.stringify(r))));
    </script>`;
    const server = createServer((request, response) => {
      hits.push(request.url);
      response.writeHead(200, { "Content-Type": "text/html" });
      response.end(page);
    });
    server.listen(0, "127.0.0.1");
    await once(server, "listening");
    return { hits, url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
  }

  test("a foreign frame and a foreign navigation reach no command, and the page stays", async () => {
    await service.reset();
    await openWorld();
    const site = await foreignSite();
    try {
      const app = await world.launch();
      await app.signIn();
      await app.waitDashboard();
      const before = await world.invoke("load_session");
      assert.equal(before.value?.email, DEMO.email, "signed in: the session is in the keyring");

      // A cross-origin frame, and a same-origin frame (about:blank) whose script posts to the
      // handler it finds: neither carries the bridge's launch key.
      const framed = await app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const foreign = document.createElement("iframe");
         foreign.src = arguments[0];
         document.body.append(foreign);
         const blank = document.createElement("iframe");
         document.body.append(blank);
         const handlers = blank.contentWindow.webkit && blank.contentWindow.webkit.messageHandlers;
         const direct = handlers && handlers.cvn
           ? handlers.cvn.postMessage('{"name":"clear_session","args":{}}').then((v) => "answered: " + v, (e) => "refused: " + (e && e.message !== undefined ? e.message : e))
           : Promise.resolve("no handler in the frame");
         const fromTop = window.webkit.messageHandlers.cvn
           .postMessage('{"name":"clear_session","args":{}}')
           .then((v) => "answered: " + v, (e) => "refused: " + (e && e.message !== undefined ? e.message : e));
         Promise.all([direct, fromTop]).then(done);`,
        site.url,
      );
      for (const outcome of framed) assert.ok(!outcome.startsWith("answered"), `a message without the key: ${outcome}`);
      assert.equal(framed[1], "refused: this page may not call the desktop");

      // The page's own policy: no inline script runs, nothing is framed.
      const inline = await app.script(
        `const s = document.createElement("script"); s.textContent = "window.__inlineRan = true";
         document.head.append(s); return window.__inlineRan === true;`,
      );
      assert.equal(inline, false, "an inline script ran despite the page's Content-Security-Policy");
      // React's style attributes go through the CSSOM, which the policy leaves alone: the quota
      // bars on the account page are as wide as their values say.
      await app.click(role.button("账号"));
      await app.waitPresent(".quota-track span");
      const bars = await app.script(
        `return [...document.querySelectorAll(".quota-track")].map((track) => {
           const bar = track.querySelector("span");
           return { value: Number(track.getAttribute("aria-valuenow")), style: bar.style.width,
                    ratio: bar.getBoundingClientRect().width / track.getBoundingClientRect().width };
         });`,
      );
      assert.ok(bars.some((bar) => bar.value > 0 && bar.value < 100), JSON.stringify(bars));
      for (const bar of bars) {
        assert.equal(bar.style, `${bar.value}%`);
        assert.ok(Math.abs(bar.ratio * 100 - bar.value) < 1, `a bar drawn at ${bar.ratio * 100}% for ${bar.value}%`);
      }
      await app.click(role.button("返回"));

      // A top-level navigation to a web page is refused: the view keeps the app.
      await app.script(`location.href = arguments[0];`, site.url);
      await new Promise((r) => setTimeout(r, 1500));
      assert.equal(await app.driver.getCurrentUrl(), "app://localhost/");
      await app.waitDashboard();
      assert.equal(await app.script("return typeof window.__CVN_DESKTOP__"), "object");

      assert.deepEqual(site.hits, [], "the foreign site was never loaded, neither as a frame nor as the page");
      const after = await world.invoke("load_session");
      assert.equal(after.value?.email, DEMO.email, "clear_session never ran");
      // The app's own bridge still works after all this.
      const stored = await app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__CVN_DESKTOP__.invoke("load_session", {}).then((v) => done(v && v.email), (e) => done("rejected: " + e));`,
      );
      assert.equal(stored, DEMO.email);
      await app.quit();
    } finally {
      site.close();
    }
  });

  test("closing the window during a slow provider request ends the process at once with status 0", async () => {
    await service.reset({ codexConfigDelayMs: 25_000 });
    await openWorld();
    // Starts the application and records its pid and, once it has ended, its exit status.
    const wrapper = world.path("record-exit.sh");
    await writeFile(
      wrapper,
      `#!/bin/bash\n"${APP}" "$@" &\necho $! > "${world.path("app.pid")}"\nwait $!\necho $? > "${world.path("app.status")}"\n`,
    );
    await chmod(wrapper, 0o755);
    const app = await world.launch({ binary: wrapper });
    await app.signIn();
    await app.waitDashboard();
    const pid = Number(await readFile(world.path("app.pid"), "utf8"));

    await app.click(ONE_CLICK_SETUP);
    // The request has reached the service, which holds its answer back for 25 s.
    await app.driver.wait(async () => (await service.requests("/client/codex-config")).length > 0, 10_000, "no provider request");
    const closing = Date.now();
    await app.driver.quit();
    const alive = () => { try { process.kill(pid, 0); return true; } catch { return false; } };
    while (alive() && Date.now() - closing < 10_000) await new Promise((r) => setTimeout(r, 50));
    const took = Date.now() - closing;
    assert.ok(!alive(), "the application still runs 10 s after its window closed");
    assert.ok(took < 2500, `the application ended ${took} ms after its window closed`);
    assert.equal((await readFile(world.path("app.status"), "utf8")).trim(), "0", "exit status");
  });
});
