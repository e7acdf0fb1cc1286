import { describe, expect, it } from "vitest";
import type { Session } from "../api/types";
import { EMPTY_DASHBOARD } from "./dashboard";
import { currentSession, INITIAL_STATE, reducer, type Action, type AppState } from "./state";
import { createAppStore, runAction } from "./store";

const session: Session = { api_base: "http://svc", access_token: "t", email: "me@example.test" };

const signedIn: AppState = {
  ...INITIAL_STATE,
  session: { status: "signedIn", session },
  feedback: { message: "已登录", error: "" },
  dashboard: { ...EMPTY_DASHBOARD, plans: [{ id: "p" }], orders: [{ id: 1 }], customer: { email: "me@example.test" }, page: "account", accountIndex: 2 },
  purchase: { quantity: 4, payment: null, qrDataUrl: "" },
  codexSetup: { ...INITIAL_STATE.codexSetup, findings: [], diagnosing: true, doctorRun: 3 },
};

describe("session lifecycle", () => {
  it.each<[string, AppState, Action, string, string]>([
    ["a start without a stored session", INITIAL_STATE, { type: "restored", session: null }, "signedOut", ""],
    ["a restored session", INITIAL_STATE, { type: "restored", session }, "signedIn", "me@example.test"],
    ["a refused sign-in", { ...INITIAL_STATE, session: { status: "signingIn" } }, { type: "signInFailed" }, "signedOut", ""],
    ["a renewed token", signedIn, { type: "renewed", session: { ...session, email: "new@example.test" } }, "signedIn", "new@example.test"],
  ])("%s", (_name, state, action, status, email) => {
    const next = reducer(state, action);
    expect(next.session.status).toBe(status);
    expect(next.signIn.email).toBe(email);
  });

  it("a late sign-in failure leaves a session that came meanwhile alone", () => {
    expect(reducer(signedIn, { type: "signInFailed" })).toBe(signedIn);
  });

  it.each<[Action, string, string]>([
    [{ type: "signedOut", error: "" }, "signedOut", ""],
    [{ type: "expired", error: "登录状态已过期，请重新登录" }, "expired", "登录状态已过期，请重新登录"],
  ])("%j clears the customer's data and the doctor's runs, keeps plans, carousel and purchase", (action, status, error) => {
    const next = reducer(signedIn, action);
    expect(next.session.status).toBe(status);
    expect(currentSession(next)).toBeNull();
    expect(next.feedback).toEqual({ message: "", error });
    expect(next.dashboard).toEqual({ ...EMPTY_DASHBOARD, plans: [{ id: "p" }], accountIndex: 2 });
    expect(next.purchase.quantity).toBe(4);
    expect(next.codexSetup).toMatchObject({ findings: null, diagnosing: false, doctorRun: 4 });
  });
});

describe("the action sequence", () => {
  function recorded(initial: AppState = signedIn) {
    const store = createAppStore(initial);
    const seen: string[] = [];
    store.subscribe(() => {
      const { busy, feedback } = store.getState();
      seen.push(`${busy}|${feedback.message}|${feedback.error}`);
    });
    return { store, seen };
  }

  it("marks the key busy and clears the line, and answers the work's value", async () => {
    const { store, seen } = recorded();
    const value = await runAction(store, "buy", async () => {
      store.dispatch({ type: "feedback", feedback: { message: "done" } });
      return 7;
    });
    expect(value).toBe(7);
    expect(seen).toEqual(["buy|已登录|", "buy||", "buy|done|", "|done|"]);
  });

  it("shows a failure through the error table, settles before the key ends and answers undefined", async () => {
    const { store, seen } = recorded();
    const value = await runAction(
      store,
      "guarantee",
      async () => {
        throw new Error("ApiError: paid_required");
      },
      { settle: () => store.dispatch({ type: "feedback", feedback: { message: "settled" } }) },
    );
    expect(value).toBeUndefined();
    expect(seen.slice(-3)).toEqual([
      "guarantee||只有已分配正式付费账号的用户可以启用保障通道。",
      "guarantee|settled|只有已分配正式付费账号的用户可以启用保障通道。",
      "|settled|只有已分配正式付费账号的用户可以启用保障通道。",
    ]);
  });

  it("keeps the information text when asked (the visible refresh)", async () => {
    const { store } = recorded({ ...signedIn, feedback: { message: "已登录", error: "old" } });
    await runAction(store, "refresh", async () => true, { keepMessage: true });
    expect(store.getState().feedback).toEqual({ message: "已登录", error: "" });
  });
});
