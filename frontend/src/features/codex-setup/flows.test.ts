import { describe, expect, it } from "vitest";
import type { Session } from "../../api/types";
import type { CodexBackup, CodexFinding } from "../../desktop/commands";
import { createAppStore, runAction, type ActionRunner } from "../../store";
import {
  openRestore,
  runCodexDoctor,
  runOneClickSetup,
  runRestore,
  runRuntimeRepair,
  type DoctorSteps,
  type OneClickSteps,
  type RepairSteps,
  type RestoreSteps,
} from "./flows";
import { formatBackupTime } from "./rules";

const session: Session = { api_base: "http://svc", access_token: "old", refresh_token: "r" };
const fresh: Session = { ...session, access_token: "new" };

/** The store's real action sequence, with the busy key and the feedback line written to `log`. */
function loggedRunner(log: string[]): ActionRunner {
  const store = createAppStore();
  const dispatch = store.dispatch;
  store.dispatch = (action) => {
    if (action.type === "busy") log.push(`busy=${action.key}`);
    if (action.type === "feedback") for (const [key, text] of Object.entries(action.feedback)) log.push(`${key}=${text}`);
    dispatch(action);
  };
  return (key, work, options) => runAction(store, key, work, options);
}

// Records every step in order; a step named in `failAt` rejects with its own name.
function oneClick(failAt = "", over: Partial<OneClickSteps> = {}) {
  const log: string[] = [];
  const step = <T,>(name: string, value: T) => async (...args: unknown[]) => {
    log.push(`${name}(${args.map((a) => (typeof a === "object" ? (a as Session).access_token : String(a))).join(",")})`);
    await Promise.resolve();
    if (failAt === name) throw new Error(`${name} broke`);
    return value;
  };
  const steps: OneClickSteps = {
    apiBase: "http://svc",
    runtimeSwitch: false,
    run: loggedRunner(log),
    setMessage: (text) => log.push(`message=${text}`),
    errorText: (failure) => `T:${(failure as Error).message}`,
    freshSession: step("fresh", fresh),
    applyCodexConfig: step("apply", null),
    getCodexStatus: step("status", { configured: true }),
    codexCheck: step("check", { egress_ip: "203.0.113.9" }),
    setCodexStatus: (status) => log.push(`codexStatus=${String(status.configured)}`),
    refresh: step("refresh", true),
    formatDateTime: (value) => value,
    diagnose: step("diagnose", undefined),
    ...over,
  };
  return { log, steps };
}

describe("one-click configuration", () => {
  it("runs every step in order with the fresh token", async () => {
    const { log, steps } = oneClick();
    await runOneClickSetup(session, steps);
    expect(log).toEqual([
      "busy=codex",
      "message=",
      "error=",
      "fresh(old)",
      "apply(http://svc,new,true)",
      "status()",
      "check(new)",
      "codexStatus=true",
      "message=Codex 配置已写入，出口 203.0.113.9",
      "refresh(new)",
      "busy=",
      "diagnose()",
    ]);
  });

  it.each([
    ["a string", 'profile = "work"', '；已注释 config.toml 中 Codex 不再支持的旧版 profile 设置：profile = "work"'],
    ["null", null, ""],
  ])("with legacy_profile_line %s the success message is as shown", async (_, line, appended) => {
    const applied = { config_path: "c", backup_path: "b", env_key: "k", base_url: "u", legacy_profile_line: line };
    const { log, steps } = oneClick("", { applyCodexConfig: async () => applied });
    await runOneClickSetup(session, steps);
    expect(log.filter((entry) => entry.startsWith("message=Codex"))).toEqual([`message=Codex 配置已写入，出口 203.0.113.9${appended}`]);
  });

  it("does not run the doctor when the refresh after setup did not load the data", async () => {
    const { log, steps } = oneClick("", { refresh: async () => false });
    await runOneClickSetup(session, steps);
    expect(log.slice(-2)).toEqual(["message=Codex 配置已写入，出口 203.0.113.9", "busy="]);
    expect(log).not.toContain("diagnose()");
  });

  it.each([
    ["fresh", ["fresh(old)"]],
    ["apply", ["fresh(old)", "apply(http://svc,new,true)"]],
    ["status", ["fresh(old)", "apply(http://svc,new,true)", "status()"]],
    ["check", ["fresh(old)", "apply(http://svc,new,true)", "status()", "check(new)"]],
  ])("a failing %s step stops there and keeps the status card", async (failAt, ran) => {
    const { log, steps } = oneClick(failAt);
    await runOneClickSetup(session, steps);
    expect(log).toEqual(["busy=codex", "message=", "error=", ...ran, `error=T:${failAt} broke`, "busy="]);
  });

  it("a step never starts before the previous one has answered", async () => {
    const started: string[] = [];
    let release: () => void = () => {};
    const { steps } = oneClick("", {
      applyCodexConfig: () => {
        started.push("apply");
        return new Promise<null>((resolve) => (release = () => resolve(null)));
      },
      getCodexStatus: async () => {
        started.push("status");
        return { configured: true };
      },
    });
    const run = runOneClickSetup(session, steps);
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(started).toEqual(["apply"]);
    release();
    await run;
    expect(started).toEqual(["apply", "status"]);
  });

  it("without a session nothing happens", async () => {
    const { log, steps } = oneClick();
    await runOneClickSetup(null, steps);
    expect(log).toEqual([]);
  });

  it("with the runtime switch on the runtime is installed and no success message is set", async () => {
    const { log, steps } = oneClick("", { runtimeSwitch: true });
    await runOneClickSetup(session, steps);
    expect(log).toContain("apply(http://svc,new,false)");
    expect(log.filter((line) => line.startsWith("message=Codex"))).toEqual([]);
  });
});

describe("Codex doctor", () => {
  const findings: CodexFinding[] = [{ code: "auth_file", level: "error", message: "m", detail: "~/.codex/auth.json" }];

  function doctor(diagnoseCodex: DoctorSteps["diagnoseCodex"]) {
    const log: string[] = [];
    const steps: DoctorSteps = {
      diagnoseCodex: async () => {
        log.push("diagnose");
        return diagnoseCodex();
      },
      setRunning: (running) => log.push(`running=${String(running)}`),
      setFindings: (list) => log.push(`findings=${list === null ? "none" : list.map((f) => f.code).join(",")}`),
      setError: (text) => log.push(`error=${text}`),
      errorText: (failure) => `T:${String(failure)}`,
    };
    return { log, steps };
  }

  it.each<[string, DoctorSteps["diagnoseCodex"], string[]]>([
    ["shows the findings", async () => findings, ["findings=auth_file"]],
    ["shows an empty answer as such", async () => [], ["findings="]],
    ["drops older findings and reports a failure", async () => Promise.reject("diagnose_codex: HOME is not set"), ["findings=none", "error=T:diagnose_codex: HOME is not set"]],
  ])("%s, running only while it asks", async (_, answer, shown) => {
    const { log, steps } = doctor(answer);
    await runCodexDoctor(steps);
    expect(log).toEqual(["running=true", "diagnose", ...shown, "running=false"]);
  });
});

function repair(statuses: Array<{ ready: boolean; components: Array<{ label: string; installed: boolean }> }>, failAt = "") {
  const log: string[] = [];
  const queue = [...statuses];
  const steps: RepairSteps = {
    run: loggedRunner(log),
    setMessage: (text) => log.push(`message=${text}`),
    errorText: (failure) => String(failure),
    setProgress: (text) => log.push(`progress=${text}`),
    closeDialog: () => log.push("close"),
    setRuntimeStatus: (status) => log.push(`runtime.ready=${String(status.ready)}`),
    getRuntimeStatus: async () => {
      log.push("status");
      return queue.shift()!;
    },
    ensureRuntime: async () => {
      log.push("ensure");
      if (failAt === "ensure") throw "创建运行环境目录失败: denied";
    },
  };
  return { log, steps };
}

const missingNodeGit = {
  ready: false,
  components: [
    { label: "Node.js", installed: false },
    { label: "Git", installed: false },
    { label: "Codex CLI", installed: true },
  ],
};

describe("runtime repair", () => {
  it("installs the missing components and names them", async () => {
    const { log, steps } = repair([missingNodeGit, { ready: true, components: [] }]);
    await runRuntimeRepair(steps);
    expect(log).toEqual([
      "busy=runtime",
      "message=",
      "error=",
      "progress=正在检查本机运行环境...",
      "status",
      "progress=正在配置 Node.js、Git，请保持客户端打开。",
      "ensure",
      "progress=正在确认 Node.js、Git、Codex 主程序状态...",
      "status",
      "runtime.ready=true",
      "message=本机运行环境已修复：Node.js、Git 已就绪",
      "progress=",
      "close",
      "busy=",
    ]);
  });

  it("a ready runtime ends at once without installing", async () => {
    const { log, steps } = repair([{ ready: true, components: [] }]);
    await runRuntimeRepair(steps);
    expect(log).not.toContain("ensure");
    expect(log).toContain("message=本机运行环境已就绪，无需修复。");
    expect(log.slice(-3)).toEqual(["progress=", "close", "busy="]);
  });

  it("a failure closes the dialog and shows the native text", async () => {
    const { log, steps } = repair([missingNodeGit], "ensure");
    await runRuntimeRepair(steps);
    expect(log.slice(-4)).toEqual(["error=创建运行环境目录失败: denied", "progress=", "close", "busy="]);
    expect(log.some((line) => line.startsWith("message=本机"))).toBe(false);
  });
});

const backup = (timestamp: string): CodexBackup => ({
  timestamp,
  config_path: `/h/.codex/config.toml.bak.${timestamp}`,
  auth_path: null,
  model_provider: null,
  has_chatgpt_login: false,
});

// Every step logged; a step named in `failAt` rejects with a native-looking text. The list reads answer
// `lists` in turn.
function restoreSteps(lists: CodexBackup[][], failAt = "") {
  const log: string[] = [];
  let reads = 0;
  const fail = (name: string) => {
    if (failAt === name) throw new Error(`${name}: disk full`);
  };
  const steps: RestoreSteps = {
    run: loggedRunner(log),
    setMessage: (text) => log.push(`message=${text}`),
    errorText: (failure) => (failure as Error).message,
    listCodexBackups: async () => {
      log.push("list");
      fail("list");
      return lists[reads++] ?? [];
    },
    restoreCodexBackup: async (timestamp) => {
      log.push(`restore(${timestamp})`);
      fail("restore");
      return { config_path: "c", auth_path: "a", backup_timestamp: "20991231000000" };
    },
    getCodexStatus: async () => {
      log.push("status");
      fail("status");
      return { configured: false };
    },
    setBackups: (backups) => log.push(`backups=${backups.map((b) => b.timestamp).join(",")}`),
    setCodexStatus: (status) => log.push(`codexStatus=${String(status.configured)}`),
    clearFindings: () => log.push("clearFindings"),
    openDialog: (backups) => log.push(`open=${backups.length}`),
    closeDialog: () => log.push("close"),
  };
  return { log, steps };
}

describe("restore", () => {
  const when = "20261213010203";
  it.each([
    [
      "opening reads the list afresh and offers it",
      [[backup(when), backup("20261101000000")]],
      "",
      ["busy=restore", "message=", "error=", "list", `backups=${when},20261101000000`, "busy=", "open=2"],
    ],
    [
      "opening without backups says so and stays closed",
      [[]],
      "",
      ["busy=restore", "message=", "error=", "list", "backups=", "error=还没有可恢复的备份", "busy="],
    ],
    [
      "opening when the list cannot be read shows the native text",
      [],
      "list",
      ["busy=restore", "message=", "error=", "list", "error=list: disk full", "busy="],
    ],
  ])("%s", async (_name, lists, failAt, expected) => {
    const { log, steps } = restoreSteps(lists, failAt);
    await openRestore(steps);
    expect(log).toEqual(expected);
  });

  it.each([
    [
      "restores, then reads the status and the list, and names the restored time",
      "",
      [
        `restore(${when})`,
        "clearFindings",
        "status",
        "codexStatus=false",
        "list",
        "backups=20261213020000",
        `message=已恢复 ${formatBackupTime(when)} 的 Codex 配置`,
        "close",
        "busy=",
      ],
    ],
    ["a refused restore changes nothing else", "restore", [`restore(${when})`, "error=restore: disk full", "close", "busy="]],
    [
      "a status that cannot be read after the restore is shown as the failure",
      "status",
      [`restore(${when})`, "clearFindings", "status", "error=status: disk full", "close", "busy="],
    ],
  ])("%s", async (_name, failAt, expected) => {
    const { log, steps } = restoreSteps([[backup("20261213020000")]], failAt);
    await runRestore(when, steps);
    expect(log).toEqual(["busy=restore", "message=", "error=", ...expected]);
  });
});
