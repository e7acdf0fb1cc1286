import { describe, expect, it } from "vitest";
import { flowSteps } from "./dashboard";
import { withRuntimeStep } from "./runtimeStep";

const summary = (hasAccounts: boolean, runtimeReady: boolean) =>
  withRuntimeStep(flowSteps(hasAccounts, false), hasAccounts, runtimeReady).map(
    (step) => `${step.number}:${step.label}:${step.active ? "A" : "-"}${step.done ? "D" : "-"}`,
  );

describe("withRuntimeStep", () => {
  it.each([
    [false, false, ["1:购买账号:A-", "2:运行环境:--", "3:写入配置:--", "4:连接自检:--"]],
    [true, false, ["1:购买账号:-D", "2:运行环境:A-", "3:写入配置:--", "4:连接自检:--"]],
    [true, true, ["1:购买账号:-D", "2:运行环境:-D", "3:写入配置:A-", "4:连接自检:--"]],
  ])("accounts=%s runtime ready=%s", (hasAccounts, runtimeReady, expected) => {
    expect(summary(hasAccounts, runtimeReady)).toEqual(expected);
  });
});
