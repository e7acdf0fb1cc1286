// The one modal layer of the page: focus moves in when it opens, Tab and Shift+Tab go round inside it,
// Escape closes it where it can be closed, and focus goes back to where it was when it closes.
import { useEffect, useRef, type ReactNode } from "react";

interface ModalProps {
  /** The dialog's own class (the backdrop is always `modal-backdrop`). */
  className: string;
  /** Id of the element that names the dialog, usually its title. */
  labelledBy: string;
  /** What Escape does; none when the dialog cannot be closed now (no close action, or an action is under way). */
  onEscape?: () => void;
  children: ReactNode;
}

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
].join(",");

/**
 * The controls Tab stops at, in document order. A group of radio buttons is one stop, as in the
 * browser's own order: its checked button, or its first when none is checked.
 */
export function tabStops(root: HTMLElement): HTMLElement[] {
  const candidates = [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => !element.closest("[hidden]"));
  return candidates.filter((element) => {
    if (!(element instanceof HTMLInputElement) || element.type !== "radio" || element.name === "") return true;
    const group = candidates.filter(
      (other): other is HTMLInputElement => other instanceof HTMLInputElement && other.type === "radio" && other.name === element.name,
    );
    const checked = group.find((radio) => radio.checked);
    return element === (checked ?? group[0]);
  });
}

// Open modals, the last opened on top: only the top one answers the keyboard.
const openModals: HTMLElement[] = [];

// The control focused last. A control that starts a long action is disabled while it runs, and the
// browser then drops its focus before the dialog that action opens comes up.
let lastFocused: HTMLElement | null = null;
if (typeof document !== "undefined") {
  document.addEventListener(
    "focusin",
    (event) => {
      if (event.target instanceof HTMLElement && !openModals.some((dialog) => dialog.contains(event.target as Node))) {
        lastFocused = event.target;
      }
    },
    true,
  );
}

function unfocused(): boolean {
  return document.activeElement === null || document.activeElement === document.body;
}

/** Focus back to the opener, once more after this turn if it is still disabled by the action that ends now. */
function returnFocus(opener: HTMLElement) {
  if (!opener.isConnected) return;
  opener.focus();
  if (document.activeElement !== opener) {
    setTimeout(() => {
      if (opener.isConnected && unfocused()) opener.focus();
    }, 0);
  }
}

export function Modal({ className, labelledBy, onEscape, children }: ModalProps) {
  const dialogRef = useRef<HTMLElement>(null);
  const escapeRef = useRef(onEscape);
  useEffect(() => {
    escapeRef.current = onEscape;
  });

  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    const active = document.activeElement;
    const opener = active instanceof HTMLElement && active !== document.body ? active : lastFocused;
    openModals.push(dialog);
    (tabStops(dialog)[0] ?? dialog).focus();

    const onKeyDown = (event: KeyboardEvent) => {
      if (openModals[openModals.length - 1] !== dialog) return;
      if (event.key === "Escape") {
        const escape = escapeRef.current;
        if (!escape) return;
        event.preventDefault();
        event.stopPropagation();
        escape();
        return;
      }
      if (event.key !== "Tab") return;
      // Moved here rather than left to the browser, so that focus cannot leave the dialog even after
      // the focused control was disabled or removed.
      event.preventDefault();
      const stops = tabStops(dialog);
      if (stops.length === 0) {
        dialog.focus();
        return;
      }
      const at = stops.indexOf(document.activeElement as HTMLElement);
      const next = at === -1 ? (event.shiftKey ? stops.length - 1 : 0) : (at + (event.shiftKey ? -1 : 1) + stops.length) % stops.length;
      stops[next].focus();
    };
    document.addEventListener("keydown", onKeyDown, true);
    return () => {
      document.removeEventListener("keydown", onKeyDown, true);
      openModals.splice(openModals.indexOf(dialog), 1);
      // Back to the opener unless focus has been put somewhere else on purpose meanwhile.
      if (opener && (unfocused() || dialog.contains(document.activeElement))) returnFocus(opener);
    };
  }, []);

  return (
    <div className="modal-backdrop">
      <section ref={dialogRef} className={className} role="dialog" aria-modal="true" aria-labelledby={labelledBy} tabIndex={-1}>
        {children}
      </section>
    </div>
  );
}
