// The Codex doctor in the status card, through the real main view: a desktop bridge stand-in
// answers the native commands and a fetch stand-in the service.
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { API_BASE } from "../api/base";
import type { CodexFinding } from "../desktop/commands";
import { SILENT_REFRESH_INTERVAL_MS } from "../hooks/useSilentRefreshTimer";
import { MainView } from "./MainView";

const customer = { email: "me@example.test", service_mode: "private" };

/** Commands and service paths in the order they were asked. */
let events: string[];
let diagnose: () => Promise<unknown>;
let applyResult: Record<string, unknown>;
let apply: () => Promise<unknown>;
let codexCheck: () => { status: number; body: unknown };
let failingPath: string;

beforeEach(() => {
  events = [];
  diagnose = async () => [];
  applyResult = { config_path: "/home/u/.codex/config.toml", backup_path: "", env_key: "CORVANE_API_KEY", base_url: "http://svc/v1", legacy_profile_line: null };
  codexCheck = () => ({ status: 200, body: { egress_ip: "203.0.113.9" } });
  failingPath = "";
  apply = async () => applyResult;
  let stored: unknown = { api_base: API_BASE, access_token: "t1", refresh_token: "r1", email: customer.email };
  let configured = false;
  window.__CVN_DESKTOP__ = {
    invoke: async (name: string, args: Record<string, unknown>) => {
      events.push(name);
      switch (name) {
        case "load_session":
          return stored;
        case "save_session":
          stored = { api_base: args.apiBase, access_token: args.accessToken, refresh_token: args.refreshToken, email: args.email };
          return null;
        case "clear_session":
          stored = null;
          return null;
        case "get_codex_status":
          return { config_path: "/home/u/.codex/config.toml", exists: true, configured };
        case "apply_codex_config":
          configured = true;
          return apply();
        case "diagnose_codex":
          return diagnose();
        default:
          throw `unknown command ${name}`;
      }
    },
  };
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      const path = url.slice(API_BASE.length);
      events.push(path);
      const reply =
        path === failingPath
          ? { status: 500, body: { error: `${path} down` } }
          : path === "/client/codex-check"
            ? codexCheck()
            : path === "/client/refresh"
              ? { status: 200, body: { access_token: "t2", refresh_token: "r2", customer } }
              : { status: 200, body: path === "/client/me" ? customer : path === "/client/pool" ? { count: 1 } : { items: [] } };
      return new Response(JSON.stringify(reply.body), { status: reply.status });
    }),
  );
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__CVN_DESKTOP__;
});

function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  let reject: (reason: unknown) => void = () => {};
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

const button = (name: string | RegExp) => screen.getByRole<HTMLButtonElement>("button", { name });
const checkButton = () => button("检查");
const findingsList = () => screen.queryByRole("list", { name: "Codex 检查结果" });
const diagnoseCalls = () => events.filter((event) => event === "diagnose_codex").length;

async function renderDashboard(options: Parameters<typeof userEvent.setup>[0] = {}) {
  const user = userEvent.setup(options);
  render(<MainView />);
  await screen.findByRole("heading", { name: "Codex 服务助手" });
  await waitFor(() => expect(button("刷新").disabled).toBe(false));
  return user;
}

const homeCodexError: CodexFinding = {
  code: "codex_home_env",
  level: "error",
  message: "请删除环境变量 CODEX_HOME 后重新打开终端",
  detail: "CODEX_HOME=/opt/elsewhere/.codex",
};
const shellWarning: CodexFinding = {
  code: "shell_unreadable",
  level: "warning",
  message: "无法读取登录 shell 的环境，部分检查已跳过",
  detail: "/bin/zsh -l",
};

describe("the 检查 button", () => {
  it("lists nothing before a run, spins while the doctor runs, then lists errors and warnings in order", async () => {
    const answer = deferred<unknown>();
    diagnose = () => answer.promise;
    const user = await renderDashboard();
    expect(findingsList()).toBeNull();
    expect(screen.queryByText("未发现影响 Codex 的问题")).toBeNull();
    expect(diagnoseCalls()).toBe(0);

    await user.click(checkButton());
    expect(checkButton().disabled).toBe(true);
    expect(checkButton().querySelector("svg.spin")).not.toBeNull();
    await user.click(checkButton());
    expect(diagnoseCalls()).toBe(1);

    await act(async () => answer.resolve([homeCodexError, shellWarning]));
    const items = within(findingsList()!).getAllByRole("listitem");
    expect(items.map((item) => [item.className, item.querySelector("strong")?.textContent, item.querySelector(".codex-finding-detail")?.textContent])).toEqual([
      ["codex-finding error", homeCodexError.message, homeCodexError.detail],
      ["codex-finding warning", shellWarning.message, shellWarning.detail],
    ]);
    expect(checkButton().disabled).toBe(false);
    expect(checkButton().querySelector("svg.spin")).toBeNull();
  });

  it.each<[string, CodexFinding[], string[], boolean]>([
    ["no findings", [], [], true],
    ["one warning", [shellWarning], ["codex-finding warning"], false],
    ["one error", [homeCodexError], ["codex-finding error"], false],
  ])("answers %s, started from the keyboard", async (_, findings, classes, allClear) => {
    diagnose = async () => findings;
    const user = await renderDashboard();
    checkButton().focus();
    await user.keyboard("{Enter}");
    await waitFor(() => expect(checkButton().disabled).toBe(false));
    expect(findingsList() === null ? [] : within(findingsList()!).getAllByRole("listitem").map((item) => item.className)).toEqual(classes);
    expect(screen.queryByText("未发现影响 Codex 的问题") !== null).toBe(allClear);
  });

  it("shows a failing command in the error line, drops the old findings and clears the error on the next run", async () => {
    const user = await renderDashboard();
    diagnose = async () => [homeCodexError];
    await user.click(checkButton());
    await waitFor(() => expect(findingsList()).not.toBeNull());

    diagnose = async () => Promise.reject("读取 /home/u/.codex/config.toml 失败: Permission denied");
    await user.click(checkButton());
    expect((await screen.findByRole("alert")).textContent).toBe("读取 /home/u/.codex/config.toml 失败: Permission denied");
    expect(findingsList()).toBeNull();
    expect(screen.queryByText("未发现影响 Codex 的问题")).toBeNull();

    diagnose = async () => [];
    await user.click(checkButton());
    await screen.findByText("未发现影响 Codex 的问题");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("forgets a run that ends after sign-out", async () => {
    const answer = deferred<unknown>();
    diagnose = () => answer.promise;
    const user = await renderDashboard();
    await user.click(checkButton());
    await user.click(button("退出"));
    await screen.findByLabelText("邮箱");
    await act(async () => answer.reject("读取 /home/u/.codex/config.toml 失败: Permission denied"));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("the doctor around one-click setup", () => {
  it("runs once the setup and its refresh have ended, and the message names a commented legacy profile", async () => {
    applyResult = { ...applyResult, legacy_profile_line: 'profile = "work"' };
    diagnose = async () => [shellWarning];
    const user = await renderDashboard();
    events = [];
    await user.click(button(/一键配置/));
    await waitFor(() => expect(findingsList()).not.toBeNull());
    expect(screen.getByRole("status").textContent).toBe(
      'Codex 配置已写入，出口 203.0.113.9；已注释 config.toml 中 Codex 不再支持的旧版 profile 设置：profile = "work"',
    );
    expect(events.slice(0, 5)).toEqual(["/client/refresh", "save_session", "apply_codex_config", "get_codex_status", "/client/codex-check"]);
    // After the visible refresh (its own status read and service reads), and only once.
    expect(events.at(-1)).toBe("diagnose_codex");
    expect(events.slice(5, -1)).toContain("/client/me");
    expect(events.slice(5, -1)).toContain("get_codex_status");
    expect(diagnoseCalls()).toBe(1);
    expect(screen.getByText("Codex 已可用").className).toBe("status-dot active");
  });

  it.each<[string, () => void]>([
    ["the self-check fails", () => (codexCheck = () => ({ status: 502, body: { error: { code: "codex_check_failed", message: "upstream 401" } } }))],
    ["the configuration cannot be written", () => (apply = async () => Promise.reject("写入 Codex 配置失败: disk full"))],
    ["the refresh afterwards fails", () => (failingPath = "/client/orders")],
  ])("does not run when %s", async (_, breakIt) => {
    const user = await renderDashboard();
    breakIt();
    await user.click(button(/一键配置/));
    await screen.findByRole("alert");
    await waitFor(() => expect(button(/一键配置/).disabled).toBe(false));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(diagnoseCalls()).toBe(0);
    expect(findingsList()).toBeNull();
  });

  it("does not run on the visible or the silent refresh", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = await renderDashboard({ advanceTimers: vi.advanceTimersByTime });
    await user.click(button("刷新"));
    await waitFor(() => expect(button("刷新").disabled).toBe(false));
    const reads = events.filter((event) => event === "/client/me").length;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SILENT_REFRESH_INTERVAL_MS);
    });
    await waitFor(() => expect(events.filter((event) => event === "/client/me").length).toBe(reads + 1));
    expect(reads).toBe(2);
    expect(diagnoseCalls()).toBe(0);
  });
});
