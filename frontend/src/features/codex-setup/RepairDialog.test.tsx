import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DESKTOP_EVENT } from "../../desktop/events";
import { RepairDialog } from "./RepairDialog";

afterEach(cleanup);

const progress = (step: string, done: number, total: number) =>
  act(() => {
    window.dispatchEvent(new CustomEvent(DESKTOP_EVENT, { detail: JSON.stringify({ name: "runtime_progress", step, done, total }) }));
  });

const dialog = (busy: boolean) => (
  <RepairDialog busy={busy} missing={["Node.js"]} progress="正在配置 Node.js，请保持客户端打开。" onCancel={vi.fn()} onStart={vi.fn()} />
);

describe("repair dialog progress bar", () => {
  it("follows the installer's events under the unchanged progress text", () => {
    const view = render(dialog(true));
    expect(screen.queryByRole("progressbar")).toBeNull();
    const steps: Array<[string, number, number, string, number]> = [
      ["extract", 42, 100, "正在解压 42%", 42],
      ["extract", 2, 3, "正在解压 66%", 66],
      ["copy", 870, 1000, "正在复制 87%", 87],
      ["copy", 1200, 1000, "正在复制 100%", 100],
    ];
    for (const [step, done, total, label, value] of steps) {
      progress(step, done, total);
      const bar = screen.getByRole("progressbar", { name: label }) as HTMLProgressElement;
      expect([bar.max, bar.value]).toEqual([100, value]);
      expect(screen.getByText("正在配置 Node.js，请保持客户端打开。").className).toBe("repair-dialog-copy");
    }
    view.rerender(dialog(false));
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it("shows no bar for events that arrive while it is idle", () => {
    render(dialog(false));
    progress("copy", 1, 2);
    expect(screen.queryByRole("progressbar")).toBeNull();
  });
});
