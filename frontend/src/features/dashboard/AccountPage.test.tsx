import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import type { UsageAccount } from "../../api/types";
import { AccountCard, AccountPage } from "./AccountPage";
import { createAppStore, EMPTY_DASHBOARD, INITIAL_STATE } from "../../store";
import { StoreHarness } from "../../store/testing";

afterEach(cleanup);

const account = (alias: string): UsageAccount => ({
  alias,
  health: "normal",
  quotas: { five_hour: { status: "normal", remaining_percent: 50 }, weekly: { status: "normal", remaining_percent: 80 } },
});

/** The account page over a real store; the other features' panels are left out. Answers a setter of the account list. */
function renderPage(initial: UsageAccount[]) {
  const store = createAppStore({
    ...INITIAL_STATE,
    dashboard: { ...EMPTY_DASHBOARD, page: "account", pool: { count: initial.length }, usage: { items: initial } },
  });
  render(
    <StoreHarness store={store}>
      <AccountPage />
    </StoreHarness>,
  );
  return (items: UsageAccount[]) =>
    store.dispatch({ type: "dashboard", update: (previous) => ({ ...previous, usage: { items }, pool: { count: items.length } }) });
}

const shownAlias = () => document.querySelector(".account-card-head strong")?.textContent;
const indicator = () => document.querySelector(".account-page-indicator")?.textContent ?? null;

describe("account carousel", () => {
  it("has neither arrows nor position with one account", () => {
    renderPage([account("only")]);
    expect(shownAlias()).toBe("only");
    expect(screen.queryByRole("button", { name: "下一个账号" })).toBeNull();
    expect(screen.queryByRole("button", { name: "上一个账号" })).toBeNull();
    expect(indicator()).toBeNull();
    expect(document.querySelector(".account-carousel")?.className).toBe("account-carousel");
  });

  it("moves cyclically through three accounts", async () => {
    const user = userEvent.setup();
    renderPage([account("a"), account("b"), account("c")]);
    expect(indicator()).toBe("1 / 3");
    expect(document.querySelector(".account-carousel")?.className).toBe("account-carousel has-nav");
    await user.click(screen.getByRole("button", { name: "上一个账号" }));
    expect([shownAlias(), indicator()]).toEqual(["c", "3 / 3"]);
    await user.click(screen.getByRole("button", { name: "下一个账号" }));
    expect([shownAlias(), indicator()]).toEqual(["a", "1 / 3"]);
  });

  it("shows the only account left when the list shrinks under the shown one", async () => {
    const user = userEvent.setup();
    const setItems = renderPage([account("a"), account("b"), account("c")]);
    await user.click(screen.getByRole("button", { name: "上一个账号" }));
    expect(shownAlias()).toBe("c");
    act(() => setItems([account("a")]));
    expect(shownAlias()).toBe("a");
    act(() => setItems([account("a"), account("b"), account("c")]));
    // the position was clamped, not remembered
    expect(indicator()).toBe("1 / 3");
  });

  it("shows the empty text without accounts", () => {
    renderPage([]);
    expect(screen.getByText("暂无账号。购买后会显示在这里。").className).toBe("empty");
  });
});

describe("account card", () => {
  it.each<[UsageAccount, string, string, string]>([
    [{ health: "", status: "assigned" }, "account-card unknown", "pill assigned", "可用"],
    [{ health: "limited", status: "assigned" }, "account-card limited", "pill limited", "限额中"],
    [{}, "account-card unknown", "pill", ""],
  ])("styles %j", (fields, cardClass, pillClass, pillText) => {
    render(<AccountCard account={{ alias: "x", ...fields }} />);
    expect(screen.getByRole("article", { name: "x" }).className).toBe(cardClass);
    const pill = document.querySelector(".account-card-head .pill")!;
    expect([pill.className, pill.textContent]).toEqual([pillClass, pillText]);
  });

  it("fills the track by the used share and shows the reached text", () => {
    render(
      <AccountCard
        account={{
          alias: "x",
          success: 3,
          quotas: {
            five_hour: { status: "limited", used_percent: 130, remaining_percent: 0 },
            weekly: { status: "unknown", used_percent: 60, error: "上游读取失败" },
          },
        }}
      />,
    );
    const [five, weekly] = ["5 小时限额已用", "周限额已用"].map((name) => screen.getByRole("meter", { name }).parentElement!);
    expect((five.querySelector(".quota-track span") as HTMLElement).style.width).toBe("100%");
    expect(five.querySelector(".quota-track")?.className).toBe("quota-track limited");
    expect(five.querySelector("p")?.textContent).toBe("5 小时限额已达上限");
    expect((weekly.querySelector(".quota-track span") as HTMLElement).style.width).toBe("0%");
    expect(weekly.querySelector(".quota-title strong")?.textContent).toBe("-");
    expect(weekly.querySelector("p")?.textContent).toBe("上游读取失败");
    expect(screen.getByText("成功 3")).toBeTruthy();
    expect(screen.getByText("失败 0")).toBeTruthy();
  });
});
