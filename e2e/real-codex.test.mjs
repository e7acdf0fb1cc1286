// The one-click setup proven with the real Codex CLI (the version pinned in e2e's lockfile, the
// one the offline runtime ships). For each situation a user may be in, a temporary HOME is seeded
// with that user's files, the test build's `cvn-invoke apply_codex_config` sets Codex up against
// the substitute service, and then `codex exec` runs as the user would start it, against a fake of
// the relay's Responses API. Either Codex reaches the fake with our key, or — where the client
// cannot mend the situation — the Codex doctor names it.
//
// scripts/test-steps/45-real-codex.sh runs this in a network namespace of its own with only
// loopback (when the machine allows it) and a name server there that answers every lookup with
// "no such name": Codex's calls to outside hosts fail at once. The service and the fake run in the
// same namespace, since they are started from here.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { access, appendFile, cp, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { startFakeDns } from "./lib/fake-dns.mjs";
import { FAKE_TEXT, startFakeResponses } from "./lib/fake-responses.mjs";
import { API_BASE, DEMO, INVOKE, REPO, Service } from "./lib/harness.mjs";

const run = promisify(execFile);
const CODEX_JS = join(REPO, "e2e/node_modules/@openai/codex/bin/codex.js");
const CODEX_LIMIT_MS = 15_000;
const ISOLATED = process.env.CVN_REAL_CODEX_ISOLATED === "1";
// The model the relay hands out; codex must ask for it.
const MODEL = "cvn-relay-model";

const service = new Service();
let fake;
let dns;
let accessToken;
let apiKey;

before(async () => {
  await access(CODEX_JS).catch(() => {
    throw new Error(`${CODEX_JS} is missing: run scripts/setup.sh (npm ci in e2e)`);
  });
  if (ISOLATED) dns = await startFakeDns();
  fake = await startFakeResponses();
  await service.start({ publicBase: fake.origin });
  await service.dev("/__dev/scenario", { codexConfig: { model: MODEL } });

  const login = await fetch(`${API_BASE}/client/login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(DEMO),
  });
  assert.equal(login.status, 200, "sign-in at the substitute service");
  accessToken = (await login.json()).access_token;
  const config = await (await fetch(`${API_BASE}/client/codex-config`, { headers: { authorization: `Bearer ${accessToken}` } })).json();
  assert.equal(config.base_url, fake.base, "the service's relay base_url is the fake");
  assert.match(config.api_key, /\S/);
  apiKey = config.api_key;
});

after(async () => {
  await service.stop();
  await fake?.close();
  await dns?.close();
});

// --- the user's files -----------------------------------------------------------------------

// A provider of the user's own, on the fake but under another path, so a request that goes there
// is seen and refused at once (no retries) instead of waiting on a host that is not there.
const otherProvider = (name = "mine") => `[model_providers.${name}]
name = "My own relay"
base_url = "${fake.origin}/other/v1"
wire_api = "responses"
request_max_retries = 0
stream_max_retries = 0
`;

const jwtPart = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
const idToken = () =>
  [
    jwtPart({ alg: "RS256", typ: "JWT" }),
    jwtPart({
      email: "someone@example.test",
      exp: 4_102_444_800,
      "https://api.openai.com/auth": {
        chatgpt_plan_type: "plus",
        chatgpt_account_id: "acc-123",
        chatgpt_user_id: "user-123",
      },
    }),
    Buffer.from("not a real signature").toString("base64url"),
  ].join(".");
const chatgptTokens = () => ({
  id_token: idToken(),
  access_token: "chatgpt-access-token",
  refresh_token: "chatgpt-refresh-token",
  account_id: "acc-123",
});

const codexFile = (name, text) => ({ [`.codex/${name}`]: text });

// --- the rows -------------------------------------------------------------------------------
// files: paths under HOME → content (a function gets the HOME). env: the user's exported
// variables (codex sees them; the client too when clientEnv is true). shellRc: lines the user's
// ~/.bashrc adds, which the doctor's shell probe must find. args: extra codex arguments.
// Success rows expect a clean doctor. Unmendable rows name the doctor's code and `failure`, the
// way Codex was seen to miss the relay; both must hold.

const SUCCESS_ROWS = [
  { name: "fresh home" },
  {
    name: "config.toml with comments and another provider selected",
    files: () =>
      codexFile("config.toml", `# my settings\nmodel = "o3"\nmodel_provider = "mine"  # my relay\n\n${otherProvider()}`),
  },
  {
    name: "auth.json with an earlier API key",
    files: () => codexFile("auth.json", JSON.stringify({ auth_mode: "apikey", OPENAI_API_KEY: "sk-earlier-key" }, null, 2)),
  },
  {
    name: "auth.json from a ChatGPT sign-in",
    files: () =>
      codexFile(
        "auth.json",
        JSON.stringify({ auth_mode: "chatgpt", OPENAI_API_KEY: null, tokens: chatgptTokens(), last_refresh: "2026-12-01T08:00:00Z" }, null, 2),
      ),
    async afterSetup(home) {
      const auth = JSON.parse(await readFile(join(home, ".codex/auth.json"), "utf8"));
      assert.equal(auth.auth_mode, "apikey", "the setup switches the sign-in mode");
      assert.deepEqual(auth.tokens, chatgptTokens(), "the ChatGPT tokens stay");
    },
  },
  {
    name: "auth.json with ChatGPT tokens but no auth_mode",
    files: () => codexFile("auth.json", JSON.stringify({ OPENAI_API_KEY: null, tokens: chatgptTokens() }, null, 2)),
  },
  {
    name: "OPENAI_API_KEY and OPENAI_BASE_URL exported",
    env: () => ({ OPENAI_API_KEY: "sk-users-own-key", OPENAI_BASE_URL: `${fake.origin}/users-base/v1` }),
    clientEnv: true,
  },
  {
    name: 'legacy top-level profile = "x"',
    files: () => codexFile("config.toml", 'profile = "x"\nmodel = "o3"\n'),
    async afterSetup(home, applied) {
      assert.equal(applied.legacy_profile_line, 'profile = "x"');
      assert.match(await readFile(join(home, ".codex/config.toml"), "utf8"), /^# profile = "x"$/m);
    },
  },
];

const noRequestWithOurKey = (requests) =>
  assert.deepEqual(
    requests.filter((r) => r.path === "/v1/responses" && r.headers.authorization === `Bearer ${apiKey}`).map((r) => r.path),
    [],
    "codex reached the relay with our key",
  );

const UNMENDABLE_ROWS = [
  {
    name: 'cli_auth_credentials_store = "keyring"',
    files: () => codexFile("config.toml", 'cli_auth_credentials_store = "keyring"\n'),
    code: "credentials_store",
    failure(result, requests) {
      // Codex 0.171 asks the relay anyway, without any Authorization, and exits 0.
      assert.deepEqual(requests.map((r) => [r.method, r.path, r.headers.authorization ?? null]), [["POST", "/v1/responses", null]]);
    },
  },
  {
    name: 'forced_login_method = "chatgpt"',
    files: () => codexFile("config.toml", 'forced_login_method = "chatgpt"\n'),
    code: "forced_login_method",
    async failure(result, requests, home) {
      assert.notEqual(result.code, 0, "codex exit status");
      assert.deepEqual(requests, []);
      await assert.rejects(access(join(home, ".codex/auth.json")), "codex deleted auth.json");
    },
  },
  {
    name: "CODEX_HOME exported, pointing at another directory",
    // The other directory selects a loopback provider, so that Codex does not wait on the internet.
    files: () => ({ "other-codex/config.toml": `model = "o3"\nmodel_provider = "mine"\n\n${otherProvider()}` }),
    env: (home) => ({ CODEX_HOME: join(home, "other-codex") }),
    clientEnv: true,
    shellRc: (home) => `export CODEX_HOME=${join(home, "other-codex")}`,
    code: "codex_home_env",
    failure(result, requests) {
      assert.deepEqual(
        requests.map((r) => [r.path, r.headers.authorization ?? null]),
        [["/other/v1/responses", null]],
        "codex asked the other home's provider",
      );
    },
  },
  {
    name: "CODEX_API_KEY exported",
    // The client itself does not see it: the doctor has to find it in the user's shell.
    env: () => ({ CODEX_API_KEY: "x" }),
    shellRc: () => "export CODEX_API_KEY=x",
    code: "codex_api_key_env",
    failure(result, requests) {
      assert.deepEqual(
        requests.map((r) => [r.path, r.headers.authorization]),
        [["/v1/responses", "Bearer x"]],
        "codex sent the exported key",
      );
    },
  },
  {
    name: "x.config.toml selecting another provider, codex -p x",
    files: () => ({
      ...codexFile("config.toml", `model = "o3"\n\n${otherProvider()}`),
      ...codexFile("x.config.toml", 'model_provider = "mine"\n'),
    }),
    args: ["-p", "x"],
    code: "profile_other_provider",
    failure(result, requests) {
      assert.deepEqual(requests.map((r) => r.path), ["/other/v1/responses"], "codex asked the profile's provider");
    },
  },
  {
    name: "[profiles.x] selecting another provider, codex -p x",
    files: () => codexFile("config.toml", `model = "o3"\n\n[profiles.x]\nmodel_provider = "mine"\n\n${otherProvider()}`),
    args: ["-p", "x"],
    code: "profile_other_provider",
    failure(result, requests) {
      // Codex 0.171 refuses the legacy [profiles] table when a profile is asked for.
      assert.equal(result.code, 1, `codex exit status\n${result.stderr}`);
      assert.deepEqual(requests, []);
    },
  },
];

// --- one row --------------------------------------------------------------------------------

async function seedHome(row) {
  const home = await mkdtemp(join(tmpdir(), "cvn-real-codex-"));
  // A new account's home: Debian's start-up files (.profile sources .bashrc).
  await cp("/etc/skel", home, { recursive: true }).catch(() => {});
  for (const [path, text] of Object.entries(row.files?.(home) ?? {})) {
    const file = join(home, path);
    await mkdir(dirname(file), { recursive: true });
    await writeFile(file, text);
  }
  if (row.shellRc) await appendFile(join(home, ".bashrc"), `\n${row.shellRc(home)}\n`);
  return home;
}

async function invoke(env, command, args) {
  const argv = args === undefined ? [command] : [command, JSON.stringify(args)];
  try {
    const { stdout } = await run(INVOKE, argv, { env, cwd: env.HOME, timeout: 20_000 });
    return JSON.parse(stdout);
  } catch (error) {
    throw new Error(`cvn-invoke ${command} failed (${error.code ?? error.signal}): ${error.stderr ?? error.message}`);
  }
}

/** codex exec as the user starts it: a bare environment, the HOME as working directory, no input. */
async function runCodex(home, variables, args) {
  const env = [`PATH=${dirname(process.execPath)}:/usr/bin:/bin`, `HOME=${home}`, "TERM=dumb"];
  for (const [name, value] of Object.entries(variables)) env.push(`${name}=${value}`);
  const argv = ["-i", ...env, process.execPath, CODEX_JS, "exec", "--skip-git-repo-check", "--ephemeral", ...args, "say hi"];
  const started = Date.now();
  const child = spawn("env", argv, { cwd: home, stdio: ["ignore", "pipe", "pipe"], detached: true });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (chunk) => (stdout += chunk));
  child.stderr.on("data", (chunk) => (stderr += chunk));
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {}
  }, CODEX_LIMIT_MS);
  const [code, signal] = await once(child, "exit");
  clearTimeout(timer);
  // Helpers codex started in its process group end with it.
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch {}
  return { code, signal, timedOut, stdout, stderr, ms: Date.now() - started };
}

async function setUpAndRun(t, row) {
  const home = await seedHome(row);
  t.after(() => rm(home, { recursive: true, force: true }));
  const variables = row.env?.(home) ?? {};
  const clientEnv = {
    PATH: process.env.PATH,
    HOME: home,
    LANG: "C.UTF-8",
    SHELL: "/bin/bash",
    ...(row.clientEnv ? variables : {}),
  };
  const applied = await invoke(clientEnv, "apply_codex_config", { apiBase: API_BASE, accessToken, skipRuntime: true });
  assert.equal(applied.base_url, fake.base);
  await row.afterSetup?.(home, applied);

  fake.clear();
  if (dns) dns.names.length = 0;
  const result = await runCodex(home, variables, row.args ?? []);
  const requests = [...fake.requests];
  const findings = await invoke(clientEnv, "diagnose_codex");
  const codes = findings.map((finding) => finding.code);
  t.diagnostic(
    `codex exit ${result.timedOut ? "timed out" : (result.code ?? result.signal)} in ${result.ms} ms; requests: ${
      requests.map((r) => `${r.method} ${r.path} ${r.status} auth=${r.headers.authorization ?? "none"}`).join(", ") || "none"
    }; doctor: ${codes.join(", ") || "nothing found"}${dns ? `; names looked up: ${[...new Set(dns.names)].join(" ") || "none"}` : ""}`,
  );
  assert.equal(result.timedOut, false, `codex ran over ${CODEX_LIMIT_MS} ms\n${result.stderr}`);
  return { home, result, requests, findings, codes };
}

describe("real Codex CLI after the one-click setup", () => {
  test("only loopback is reachable, and outside names fail at once", { skip: !ISOLATED && "not in a network namespace of its own" }, async () => {
    const socket = connect({ host: "192.0.2.1", port: 443 });
    const [error] = await once(socket, "error");
    assert.equal(error.code, "ENETUNREACH");
    const started = Date.now();
    const lookup = await run("getent", ["hosts", "github.com"]).catch((failure) => failure);
    assert.equal(lookup.code, 2, "github.com does not resolve");
    assert.ok(Date.now() - started < 1_000, "the lookup failed at once");
  });

  for (const row of SUCCESS_ROWS) {
    test(`works: ${row.name}`, async (t) => {
      const { result, requests, findings } = await setUpAndRun(t, row);
      assert.equal(result.code, 0, `codex exit status\n${result.stderr}`);
      assert.ok(result.stdout.includes(FAKE_TEXT), `the fake's answer on standard output:\n${result.stdout}\n${result.stderr}`);
      assert.deepEqual(
        requests.map((r) => [r.method, r.path]),
        [["POST", "/v1/responses"]],
        "exactly one request to the relay",
      );
      assert.equal(requests[0].headers.authorization, `Bearer ${apiKey}`);
      assert.equal(requests[0].body.model, MODEL);
      assert.deepEqual(findings, [], "the doctor finds nothing");
    });
  }

  // Setup on a ChatGPT user's home, then the user takes it back: Codex stops sending our key, and
  // the user's ChatGPT token never goes to the relay either. Without a config.toml of the user's
  // own, the backup holds only auth.json: the restore must not leave our config.toml behind it.
  const ownAuth = JSON.stringify({ auth_mode: "chatgpt", OPENAI_API_KEY: null, tokens: chatgptTokens() }, null, 2);
  const RESTORE_ROWS = [
    { name: "with a config.toml of the user's own", ownConfig: 'model = "o3"\n' },
    { name: "with no config.toml before setup", ownConfig: null },
  ];
  for (const { name, ownConfig } of RESTORE_ROWS) {
    test(`restore: a ChatGPT-login home goes back to the user's own sign-in, ${name}`, async (t) => {
      const row = {
        files: () => ({ ...(ownConfig === null ? {} : codexFile("config.toml", ownConfig)), ...codexFile("auth.json", ownAuth) }),
      };
      const { home, result, requests } = await setUpAndRun(t, row);
      assert.equal(result.code, 0, `codex exit status\n${result.stderr}`);
      assert.deepEqual(requests.map((r) => [r.path, r.headers.authorization]), [["/v1/responses", `Bearer ${apiKey}`]]);

      const clientEnv = { PATH: process.env.PATH, HOME: home, LANG: "C.UTF-8", SHELL: "/bin/bash" };
      const backups = await invoke(clientEnv, "list_codex_backups");
      assert.equal(backups.length, 1, JSON.stringify(backups));
      assert.equal(backups[0].has_chatgpt_login, true);
      assert.equal(backups[0].model_provider, null);
      assert.equal(backups[0].config_path === null, ownConfig === null, JSON.stringify(backups[0]));
      const restored = await invoke(clientEnv, "restore_codex_backup", { timestamp: backups[0].timestamp });
      assert.deepEqual(Object.keys(restored), ["config_path", "auth_path", "backup_timestamp"]);
      const configNow = await readFile(join(home, ".codex/config.toml"), "utf8").catch((error) => {
        if (error.code === "ENOENT") return null;
        throw error;
      });
      assert.equal(configNow, ownConfig, "config.toml is the user's own again (or absent, as it was)");
      assert.equal(await readFile(join(home, ".codex/auth.json"), "utf8"), ownAuth);
      await assert.rejects(access(join(home, ".codex/corvane.env")), "the exported key is gone");
      const afterRestore = await invoke(clientEnv, "list_codex_backups");
      assert.equal(afterRestore.length, 2, "the restore left its own backup");
      assert.equal(afterRestore[0].model_provider, "corvane", "the restore's own backup holds our config.toml");

      fake.clear();
      if (dns) dns.names.length = 0;
      const after = await runCodex(home, {}, []);
      const names = dns ? [...new Set(dns.names)] : [];
      t.diagnostic(
        `after the restore: codex exit ${after.timedOut ? "timed out" : (after.code ?? after.signal)} in ${after.ms} ms; names looked up: ${names.join(" ") || "none"}`,
      );
      noRequestWithOurKey(fake.requests);
      assert.deepEqual(fake.requests, [], "nothing reaches the relay, neither our key nor the ChatGPT token");
      // With the user's own sign-in Codex asks the ChatGPT backend (which no name resolves to here).
      if (dns) assert.ok(names.includes("chatgpt.com"), `codex looked up ${names.join(" ")}`);
    });
  }

  for (const row of UNMENDABLE_ROWS) {
    test(`doctor names ${row.code}: ${row.name}`, async (t) => {
      const { home, result, requests, codes } = await setUpAndRun(t, row);
      assert.ok(codes.includes(row.code), `doctor found ${JSON.stringify(codes)}, expected ${row.code}`);
      // Should a later Codex succeed here, this row has to move to the success table.
      noRequestWithOurKey(requests);
      await row.failure(result, requests, home);
    });
  }
});

if (!ISOLATED) {
  console.log("real codex: not in a network namespace of its own; Codex runs with this machine's network");
}
