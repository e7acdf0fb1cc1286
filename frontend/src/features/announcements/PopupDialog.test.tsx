import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PopupDialog } from "./PopupDialog";

afterEach(cleanup);

describe("announcement popup", () => {
  it.each([
    [true, ["关闭公告", "我知道了"]],
    [false, []],
  ])("dismissible %s offers %j", (dismissible, buttons) => {
    render(<PopupDialog popup={{ id: 1, title: "T", body: "a\nb", level: "danger", dismissible }} onDismiss={vi.fn()} />);
    expect(screen.queryAllByRole("button").map((b) => b.getAttribute("aria-label") ?? b.textContent)).toEqual(buttons);
    expect(screen.getByRole("dialog", { name: "T" }).className).toBe("announcement-dialog announcement-danger");
  });
});
