import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CodexBackup } from "../../desktop/commands";
import { RestoreButton, RestoreDialog } from "./RestoreDialog";
import { backupLabel } from "./rules";

afterEach(cleanup);

const newer: CodexBackup = { timestamp: "20261213010203", config_path: "c1", auth_path: "a1", model_provider: "corvane", has_chatgpt_login: true };
const older: CodexBackup = { timestamp: "20261101080000", config_path: "c2", auth_path: null, model_provider: null, has_chatgpt_login: false };

describe("restore button", () => {
  it.each([
    ["unknown list", null, false, "恢复以前的 Codex 配置"],
    ["some backups", [newer], false, "恢复以前的 Codex 配置"],
    ["no backups", [], true, "还没有可恢复的备份"],
  ])("with %s", (_name, backups, disabled, title) => {
    render(<RestoreButton backups={backups} busy="" onOpen={vi.fn()} />);
    const button = screen.getByRole("button", { name: "恢复" });
    expect([(button as HTMLButtonElement).disabled, button.title]).toEqual([disabled, title]);
  });
});

describe("restore dialog", () => {
  it("lists the backups in order, and restores the one picked with the keyboard", async () => {
    const user = userEvent.setup();
    const onRestore = vi.fn();
    render(<RestoreDialog backups={[newer, older]} busy={false} onCancel={vi.fn()} onRestore={onRestore} />);
    expect(screen.getByRole("dialog", { name: "恢复以前的 Codex 配置" })).toBeTruthy();
    expect(screen.getAllByRole("radio").map((radio) => radio.closest("label")!.textContent)).toEqual([backupLabel(newer), backupLabel(older)]);
    const confirm = screen.getByRole("button", { name: "恢复所选备份" }) as HTMLButtonElement;
    expect(confirm.disabled).toBe(true);
    // Focus starts on the list; arrows move the choice as in any radio group.
    expect(document.activeElement).toBe(screen.getByRole("radio", { name: backupLabel(newer) }));
    await user.keyboard("{ArrowDown}");
    expect((screen.getByRole("radio", { name: backupLabel(older) }) as HTMLInputElement).checked).toBe(true);
    await user.tab();
    await user.tab();
    expect(document.activeElement).toBe(confirm);
    await user.keyboard("{Enter}");
    expect(onRestore).toHaveBeenCalledWith(older.timestamp);
  });

  it.each([
    [false, 1],
    [true, 0],
  ])("Escape cancels unless a restore is under way (busy %s)", async (busy, cancels) => {
    const user = userEvent.setup();
    const onCancel = vi.fn();
    render(<RestoreDialog backups={[newer]} busy={busy} onCancel={onCancel} onRestore={vi.fn()} />);
    await user.keyboard("{Escape}");
    expect(onCancel).toHaveBeenCalledTimes(cancels);
  });
});
