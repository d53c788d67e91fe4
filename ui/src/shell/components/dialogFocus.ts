import { useEffect, useInsertionEffect, useRef, type RefObject } from "react";

// The panels of the dialogs open now, the latest last: only the one on top keeps Tab.
const openPanels: HTMLElement[] = [];

const tabbableSelector = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[contenteditable=true]",
  "[tabindex]",
].join(",");

/** What Tab reaches inside `panel`, in the order it reaches them. */
function tabbables(panel: HTMLElement): HTMLElement[] {
  return Array.from(panel.querySelectorAll<HTMLElement>(tabbableSelector)).filter(
    (node) =>
      node.tabIndex >= 0 &&
      !node.closest("[inert]") &&
      // jsdom draws nothing and has no such check; every node counts there.
      (typeof node.checkVisibility !== "function" || node.checkVisibility({ visibilityProperty: true })),
  );
}

/**
 * Tab and Shift+Tab while `panel` is the dialog on top: past the last control the focus goes round
 * to the first and before the first to the last, and a focus that is outside (a dialog that takes
 * the focus itself, or a click on a toast) comes back in. Inside, the engine moves it as usual.
 */
function keepTab(panel: HTMLElement, event: KeyboardEvent) {
  // The engine names Shift+Tab's key "Unidentified" (its code stays "Tab").
  const tab = event.key === "Tab" || event.code === "Tab";
  if (!tab || event.defaultPrevented || openPanels.at(-1) !== panel) return;
  const inside = tabbables(panel);
  const active = document.activeElement;
  const at = active instanceof HTMLElement ? inside.indexOf(active) : -1;
  const within = active instanceof Node && panel.contains(active);
  let next: HTMLElement | undefined;
  if (inside.length === 0) next = panel;
  else if (event.shiftKey && (at === 0 || (at === -1 && (!within || active === panel)))) next = inside.at(-1);
  else if (!event.shiftKey && (at === inside.length - 1 || !within)) next = inside[0];
  if (next === undefined) return;
  event.preventDefault();
  next.focus();
}

/**
 * The focus of a modal dialog while `open`: it moves into `panel` when the dialog opens (unless a
 * field inside has already taken it), Tab and Shift+Tab go round the dialog's own controls and
 * never reach the page behind it, and it goes back to the element that had it before once the
 * dialog closes, when that element is still on the page and nothing outside the dialog has taken
 * the focus since. A dialog that stays open for new `content` (the drawer showing another phone)
 * draws a new panel, which takes the focus again.
 */
export function useDialogFocus(open: boolean, panel: RefObject<HTMLElement | null>, content?: unknown) {
  const opener = useRef<HTMLElement | null>(null);
  // Read before the dialog's nodes are committed: a field with autoFocus inside takes the focus
  // before any layout or passive effect of the dialog runs.
  useInsertionEffect(() => {
    if (!open) return;
    const active = document.activeElement;
    opener.current = active instanceof HTMLElement && active !== document.body ? active : null;
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const node = panel.current;
    if (node && !node.contains(document.activeElement)) node.focus({ preventScroll: true });
    const onKey = (event: KeyboardEvent) => node && keepTab(node, event);
    if (node) openPanels.push(node);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      if (node) openPanels.splice(openPanels.lastIndexOf(node), 1);
      const back = opener.current;
      const active = document.activeElement;
      // A closed dialog's nodes are gone, which leaves the focus on the body.
      const lost = active === null || active === document.body || (node?.contains(active) ?? false);
      if (back?.isConnected && lost) back.focus({ preventScroll: true });
    };
  }, [open, panel, content]);
}
