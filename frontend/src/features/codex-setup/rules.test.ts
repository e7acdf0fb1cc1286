import { describe, expect, it } from "vitest";
import { backupLabel, formatBackupTime, restoreDoneMessage } from "./rules";
import { codexSuccessMessage, legacyProfileNote, missingLabels, repairDialogCopy, repairDoneMessage, repairInstallingProgress } from "./rules";

const stamp = (value: string) => `<${value}>`;

describe("codexSuccessMessage", () => {
  it.each([
    [{}, "Codex 配置已写入"],
    [null, "Codex 配置已写入"],
    [{ egress_ip: "198.51.100.7" }, "Codex 配置已写入，出口 198.51.100.7"],
    [{ egress_ip: "198.51.100.7", service_mode: "trial", trial_expires_at: "T" }, "Codex 配置已写入，出口 198.51.100.7，试用至 <T>"],
    [{ service_mode: "trial", trial_expires_at: "T" }, "Codex 配置已写入，试用至 <T>"],
    [{ service_mode: "private", trial_expires_at: "T" }, "Codex 配置已写入"],
    [{ service_mode: "trial" }, "Codex 配置已写入"],
  ])("%j", (check, expected) => {
    expect(codexSuccessMessage(check, stamp)).toBe(expected);
  });
});

describe("legacyProfileNote", () => {
  it.each<[unknown, string]>([
    ['profile = "work"', '；已注释 config.toml 中 Codex 不再支持的旧版 profile 设置：profile = "work"'],
    ['  profile = "o3"   # old\n', '；已注释 config.toml 中 Codex 不再支持的旧版 profile 设置：profile = "o3"   # old'],
    [null, ""],
    [undefined, ""],
    ["  ", ""],
    [42, ""],
  ])("%j", (line, expected) => {
    expect(legacyProfileNote(line)).toBe(expected);
  });
});

describe("runtime repair texts", () => {
  const status = {
    components: [
      { name: "node", label: "Node.js", installed: false },
      { name: "git", label: "Git", installed: false },
      { name: "codex", label: "Codex CLI", installed: true },
    ],
  };

  it("lists the labels of missing components in order", () => {
    expect(missingLabels(status)).toEqual(["Node.js", "Git"]);
    expect(missingLabels(null)).toEqual([]);
  });

  it.each([
    [["Node.js", "Git"], "正在配置 Node.js、Git，请保持客户端打开。", "本机运行环境已修复：Node.js、Git 已就绪"],
    [[], "正在配置 Node.js、Git、Codex 主程序，请保持客户端打开。", "本机运行环境已修复：缺失组件 已就绪"],
  ])("%j", (missing, progress, done) => {
    expect(repairInstallingProgress(missing)).toBe(progress);
    expect(repairDoneMessage(missing)).toBe(done);
  });

  it.each([
    [true, "", [], "正在配置 Node.js、Git 和 Codex 主程序，请保持客户端打开。"],
    [true, "正在检查本机运行环境...", [], "正在检查本机运行环境..."],
    [false, "ignored", [], "接下来会为你安装或修复 Node.js、Git、Codex 主程序。这些组件会放在 Corvane 的本地目录中，不会修改你的项目文件。"],
    [false, "", ["Git"], "接下来会为你安装或修复 Git。这些组件会放在 Corvane 的本地目录中，不会修改你的项目文件。"],
  ])("dialog copy busy=%s progress=%j", (busy, progress, missing, expected) => {
    expect(repairDialogCopy(busy, progress, missing)).toBe(expected);
  });
});

describe("backup texts", () => {
  // Stamps are UTC; the texts show that moment in local time.
  const local = new Date(Date.UTC(2026, 11, 13, 1, 2, 3)).toLocaleString();
  it.each([
    ["a provider and a ChatGPT login", { model_provider: "corvane", has_chatgpt_login: true }, `${local} · corvane · 含 ChatGPT 登录`],
    ["a provider alone", { model_provider: "openai", has_chatgpt_login: false }, `${local} · openai`],
    ["no provider", { model_provider: null, has_chatgpt_login: false }, `${local} · 未配置`],
    ["no provider but a login", { model_provider: null, has_chatgpt_login: true }, `${local} · 未配置 · 含 ChatGPT 登录`],
  ])("labels a backup with %s", (_name, fields, label) => {
    expect(backupLabel({ timestamp: "20261213010203", config_path: "c", auth_path: null, ...fields })).toBe(label);
  });

  it.each([
    ["20261213010203", local],
    ["20261301010203", "20261301010203"],
    ["20260230120000", "20260230120000"],
    ["2026121301020", "2026121301020"],
  ])("reads the stamp %s as UTC", (stamp, text) => {
    expect(formatBackupTime(stamp)).toBe(text);
  });

  it.each([
    ["Asia/Shanghai", "20261213010203", [2026, 11, 13, 9, 2, 3]],
    ["Asia/Shanghai", "20261231200000", [2027, 0, 1, 4, 0, 0]],
    ["America/New_York", "20261213010203", [2026, 11, 12, 20, 2, 3]],
  ] as const)("in %s shows %s at the local clock's time", (zone, stamp, [year, month, day, hour, minute, second]) => {
    const before = process.env.TZ;
    process.env.TZ = zone;
    try {
      expect(formatBackupTime(stamp)).toBe(new Date(year, month, day, hour, minute, second).toLocaleString());
    } finally {
      if (before === undefined) delete process.env.TZ;
      else process.env.TZ = before;
    }
  });

  it("names the restored time in the success message", () => {
    expect(restoreDoneMessage("20261213010203")).toBe(`已恢复 ${local} 的 Codex 配置`);
  });
});
