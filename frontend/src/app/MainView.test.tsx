import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { API_BASE } from "../api/base";
import { previewSessionKey } from "../desktop/bridge";
import { MainView } from "./MainView";

interface Call {
  path: string;
  body: Record<string, unknown> | null;
  auth: string | undefined;
}

let calls: Call[];
let user: ReturnType<typeof userEvent.setup>;
let answer: (call: Call) => { status: number; body: unknown };

const customer = { email: "me@example.test", service_mode: "private" };
const signIn = { access_token: "t1", refresh_token: "r1", expires_at: "2030-01-01T00:00:00Z", customer };

function dataAnswer(path: string): unknown {
  if (path.startsWith("/client/me")) return customer;
  if (path.startsWith("/client/pool")) return { count: 2 };
  if (path.startsWith("/client/accounts/usage")) return { items: [] };
  return { items: [] };
}

beforeEach(() => {
  user = userEvent.setup();
  calls = [];
  answer = (call) => ({ status: 200, body: call.path === "/client/login" ? signIn : dataAnswer(call.path) });
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const call: Call = {
        path: url.slice(API_BASE.length),
        body: init.body ? (JSON.parse(init.body as string) as Record<string, unknown>) : null,
        auth: (init.headers as Record<string, string>).Authorization,
      };
      calls.push(call);
      const reply = answer(call);
      return new Response(JSON.stringify(reply.body), { status: reply.status });
    }),
  );
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

function modeButton(name: "登录" | "注册"): HTMLButtonElement {
  return within(screen.getByRole("group", { name: "登录方式" })).getByRole("button", { name });
}

/** The form's own button, not the mode switch of the same name. */
function submitButton(): HTMLButtonElement {
  const modes = within(screen.getByRole("group", { name: "登录方式" })).getAllByRole("button");
  return screen.getAllByRole<HTMLButtonElement>("button", { name: /^(登录|注册并进入)$/ }).find((button) => !modes.includes(button))!;
}

function valueOf(label: string): string {
  return (screen.getByLabelText(label) as HTMLInputElement).value;
}

function buttonNamed(name: string): HTMLButtonElement {
  return screen.getByRole("button", { name });
}

async function renderSignedOut() {
  render(<MainView />);
  // let the start-up restore find no session
  await act(async () => {
    await Promise.resolve();
  });
  expect(modeButton("登录").getAttribute("aria-pressed")).toBe("true");
}

async function type(label: string, value: string) {
  const field = screen.getByLabelText(label);
  await user.clear(field);
  await user.type(field, value);
}

describe("sign-in screen", () => {
  it.each<[string, Array<[string, string]>, string]>([
    ["login without anything", [], "请填写邮箱和密码"],
    ["a password of blanks", [["邮箱", "me@example.test"], ["密码", "   "]], "请填写邮箱和密码"],
    ["register without code", [["邮箱", "me@example.test"], ["密码", "pw"]], "请输入邮箱验证码"],
  ])("refuses %s without sending", async (name, fields, shown) => {
    await renderSignedOut();
    if (name.startsWith("register")) await user.click(modeButton("注册"));
    for (const [label, value] of fields) await type(label, value);
    await user.click(submitButton());
    expect((await screen.findByRole("alert")).textContent).toBe(shown);
    expect(calls).toEqual([]);
  });

  it("asks for the e-mail before sending a code", async () => {
    await renderSignedOut();
    await user.click(modeButton("注册"));
    await user.click(screen.getByRole("button", { name: "发送验证码" }));
    expect((await screen.findByRole("alert")).textContent).toBe("请先填写邮箱");
    expect(calls).toEqual([]);
  });

  it("keeps the first six digits in the code field and the texts across mode switches", async () => {
    await renderSignedOut();
    await user.click(modeButton("注册"));
    await type("邮箱验证码", "12ab3456789");
    expect(valueOf("邮箱验证码")).toBe("123456");
    await type("推荐码（可选，注册后立即体验 1 小时）", "FRIEND");
    await user.click(modeButton("登录"));
    expect(screen.queryByLabelText("邮箱验证码")).toBeNull();
    await user.click(modeButton("注册"));
    expect(valueOf("邮箱验证码")).toBe("123456");
    expect(valueOf("推荐码（可选，注册后立即体验 1 小时）")).toBe("FRIEND");
  });

  it.each<[unknown, number]>([
    [3, 3],
    [0, 60],
  ])("counts a cooldown of resend_after_seconds=%s down once a second", async (resend, seconds) => {
    answer = () => ({ status: 200, body: resend === undefined ? {} : { resend_after_seconds: resend } });
    await renderSignedOut();
    vi.useFakeTimers();
    // Under the fake clock user-event's waits never end, so this test fires its events directly.
    fireEvent.click(modeButton("注册"));
    fireEvent.change(screen.getByLabelText("邮箱"), { target: { value: "  me@example.test " } });
    fireEvent.click(screen.getByRole("button", { name: "发送验证码" }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(calls).toEqual([{ path: "/client/register/email-code", body: { email: "me@example.test" }, auth: undefined }]);
    expect(screen.getByRole("status").textContent).toBe("验证码已发送，请检查邮箱");
    expect(buttonNamed(`${seconds}s`).disabled).toBe(true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(buttonNamed(`${seconds - 1}s`).disabled).toBe(true);
    for (let left = seconds - 1; left > 0; left -= 1) {
      expect(buttonNamed(`${left}s`).disabled).toBe(true);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1000);
      });
    }
    expect(buttonNamed("发送验证码").disabled).toBe(false);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5000);
    });
    expect(buttonNamed("发送验证码").disabled).toBe(false);
  });

  it("shows a service refusal through the error table", async () => {
    answer = () => ({ status: 400, body: { error: { code: "referral_not_found", message: "no such code" } } });
    await renderSignedOut();
    await user.click(modeButton("注册"));
    await type("推荐码（可选，注册后立即体验 1 小时）", " NOPE ");
    await type("邮箱", "me@example.test");
    await type("邮箱验证码", "123456");
    await type("密码", " secret ");
    await user.click(screen.getByRole("button", { name: "注册并进入" }));
    expect((await screen.findByRole("alert")).textContent).toBe("推荐码不存在，请检查后再试。");
    expect(calls[0].body).toEqual({
      email: "me@example.test",
      password: " secret ",
      email_code: "123456",
      invite_code: "NOPE",
      referral_code: "NOPE",
    });
    expect(localStorage.getItem(previewSessionKey())).toBeNull();
  });
});

describe("session lifecycle", () => {
  it("signs in, stores the session, loads the dashboard and signs out to a filled e-mail field", async () => {
    await renderSignedOut();
    await type("邮箱", " me@example.test ");
    await type("密码", "pw");
    await user.click(submitButton());
    await screen.findByRole("heading", { name: "Codex 服务助手" });
    expect(screen.getByRole("status").textContent).toBe("已登录");
    await waitFor(() => expect(screen.getAllByText("2 个").length).toBeGreaterThan(0));
    expect(calls[0]).toEqual({ path: "/client/login", body: { email: "me@example.test", password: "pw" }, auth: undefined });
    expect(calls.slice(1).map((c) => c.path).sort()).toEqual(
      ["/client/accounts/usage?force=1", "/client/announcements", "/client/me", "/client/orders", "/client/plans", "/client/pool", "/client/referral"],
    );
    expect(calls.slice(1).every((c) => c.auth === "Bearer t1")).toBe(true);
    expect(JSON.parse(localStorage.getItem(previewSessionKey())!)).toMatchObject({ access_token: "t1", refresh_token: "r1" });
    expect(screen.getByText("Codex 未配置").className).toBe("status-dot");

    await user.click(screen.getByRole("button", { name: "退出" }));
    await screen.findByLabelText("邮箱");
    expect(valueOf("邮箱")).toBe("me@example.test");
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(localStorage.getItem(previewSessionKey())).toBeNull();
  });

  it("lands on the sign-in screen with the expiry text when the token refresh fails", async () => {
    localStorage.setItem(
      previewSessionKey(),
      JSON.stringify({ api_base: `${API_BASE}/`, access_token: "stale", refresh_token: "r-bad", email: "me@example.test" }),
    );
    answer = (call) =>
      call.path === "/client/refresh"
        ? { status: 401, body: { error: "refresh token revoked" } }
        : { status: 401, body: { error: { code: "unauthorized", message: "token is expired" } } };
    render(<MainView />);
    expect((await screen.findByRole("alert")).textContent).toBe("登录状态已过期，请重新登录");
    expect(valueOf("邮箱")).toBe("me@example.test");
    expect(calls.filter((c) => c.path === "/client/refresh")).toHaveLength(1);
    expect(localStorage.getItem(previewSessionKey())).toBeNull();
  });

  it("restores a stored session, storing it again under the page's base, and keeps old data when a source fails", async () => {
    localStorage.setItem(
      previewSessionKey(),
      JSON.stringify({ api_base: `${API_BASE}///`, access_token: "t1", email: "me@example.test" }),
    );
    render(<MainView />);
    await waitFor(() => expect(screen.getAllByText("2 个").length).toBeGreaterThan(0));
    expect(JSON.parse(localStorage.getItem(previewSessionKey())!).api_base).toBe(API_BASE);

    answer = (call) =>
      call.path === "/client/announcements"
        ? { status: 500, body: { error: "announcements down" } }
        : { status: 200, body: call.path === "/client/pool" ? { count: 9 } : dataAnswer(call.path) };
    await user.click(screen.getByRole("button", { name: "刷新" }));
    expect((await screen.findByRole("alert")).textContent).toBe("announcements down");
    expect(screen.getAllByText("2 个").length).toBeGreaterThan(0);
    expect(screen.queryByText("9 个")).toBeNull();
  });
});
