import { describe, expect, it } from "vitest";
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
