import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState, type ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Modal } from "./Modal";

afterEach(cleanup);

/** A page with a button that opens a dialog; `canClose` false leaves Escape without an action. */
function Page({ canClose = true, onEscape = vi.fn(), inner = null }: { canClose?: boolean; onEscape?: () => void; inner?: ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button">before</button>
      <button type="button" onClick={() => setOpen(true)}>
        open
      </button>
      {open ? (
        <Modal
          className="test-dialog"
          labelledBy="test-title"
          onEscape={
            canClose
              ? () => {
                  onEscape();
                  setOpen(false);
                }
              : undefined
          }
        >
          <h2 id="test-title">Title</h2>
          <button type="button" onClick={() => setOpen(false)}>
            first
          </button>
          <a href="#x">middle</a>
          <button type="button" disabled>
            disabled
          </button>
          <button type="button">last</button>
          {inner}
        </Modal>
      ) : null}
    </>
  );
}

describe("modal", () => {
  it("is a labelled modal dialog on the backdrop and takes focus on opening", async () => {
    const user = userEvent.setup();
    render(<Page />);
    await user.click(screen.getByRole("button", { name: "open" }));
    const dialog = screen.getByRole("dialog", { name: "Title" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.className).toBe("test-dialog");
    expect(dialog.parentElement!.className).toBe("modal-backdrop");
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "first" }));
  });

  it("keeps Tab and Shift+Tab inside, skipping disabled controls", async () => {
    const user = userEvent.setup();
    render(<Page />);
    await user.click(screen.getByRole("button", { name: "open" }));
    const names: string[] = [];
    for (let i = 0; i < 4; i += 1) {
      await user.tab();
      names.push(document.activeElement!.textContent ?? "");
    }
    expect(names).toEqual(["middle", "last", "first", "middle"]);
    await user.tab({ shift: true });
    await user.tab({ shift: true });
    expect(document.activeElement!.textContent).toBe("last");
  });

  it("brings focus back into the dialog when it was lost", async () => {
    const user = userEvent.setup();
    render(<Page />);
    await user.click(screen.getByRole("button", { name: "open" }));
    (document.activeElement as HTMLElement).blur();
    await user.tab();
    expect(document.activeElement!.textContent).toBe("first");
  });

  it.each([
    ["Escape closes and gives focus back to the opener", true, 1],
    ["Escape does nothing without a close action", false, 0],
  ])("%s", async (_name, canClose, calls) => {
    const user = userEvent.setup();
    const onEscape = vi.fn();
    render(<Page canClose={canClose} onEscape={onEscape} />);
    const opener = screen.getByRole("button", { name: "open" });
    await user.click(opener);
    await user.keyboard("{Escape}");
    expect(onEscape).toHaveBeenCalledTimes(calls);
    expect(screen.queryAllByRole("dialog")).toHaveLength(canClose ? 0 : 1);
    expect(document.activeElement === opener).toBe(canClose);
  });

  it("gives focus back after closing through its own button", async () => {
    const user = userEvent.setup();
    render(<Page />);
    await user.click(screen.getByRole("button", { name: "open" }));
    await user.click(screen.getByRole("button", { name: "first" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "open" }));
  });

  it("stops once at a radio group, at its checked button", async () => {
    const user = userEvent.setup();
    const radios = (
      <fieldset>
        <legend>pick</legend>
        {["r1", "r2", "r3"].map((value) => (
          <label key={value}>
            <input type="radio" name="pick" value={value} defaultChecked={value === "r2"} />
            {value}
          </label>
        ))}
      </fieldset>
    );
    render(<Page inner={radios} />);
    await user.click(screen.getByRole("button", { name: "open" }));
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByRole("radio", { name: "r2" }));
    await user.tab({ shift: true });
    expect(document.activeElement!.textContent).toBe("last");
  });

  it("leaves the keyboard to the dialog opened last", async () => {
    const user = userEvent.setup();
    const outer = vi.fn();
    const inner = vi.fn();
    function Stacked() {
      const [innerOpen, setInnerOpen] = useState(true);
      return (
        <>
          <Modal className="outer" labelledBy="outer-title" onEscape={outer}>
            <h2 id="outer-title">Outer</h2>
            <button type="button">outer button</button>
          </Modal>
          {innerOpen ? (
            <Modal
              className="inner"
              labelledBy="inner-title"
              onEscape={() => {
                inner();
                setInnerOpen(false);
              }}
            >
              <h2 id="inner-title">Inner</h2>
              <button type="button">inner button</button>
            </Modal>
          ) : null}
        </>
      );
    }
    render(<Stacked />);
    expect(document.activeElement!.textContent).toBe("inner button");
    await user.keyboard("{Escape}");
    expect([outer.mock.calls.length, inner.mock.calls.length]).toEqual([0, 1]);
    expect(document.activeElement!.textContent).toBe("outer button");
    await user.keyboard("{Escape}");
    expect(outer).toHaveBeenCalledTimes(1);
  });
});
