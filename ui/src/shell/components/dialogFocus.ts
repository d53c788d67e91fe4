import { useEffect, useInsertionEffect, useRef, type RefObject } from "react";

/**
 * The focus of a dialog while `open`: it moves into `panel` when the dialog opens (unless a field
 * inside has already taken it), and back to the element that had it before once the dialog closes,
 * when that element is still on the page and nothing outside the dialog has taken the focus since.
 * A dialog that stays open for new `content` (the drawer showing another phone) draws a new panel,
 * which takes the focus again.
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
    return () => {
      const back = opener.current;
      const active = document.activeElement;
      // A closed dialog's nodes are gone, which leaves the focus on the body.
      const lost = active === null || active === document.body || (node?.contains(active) ?? false);
      if (back?.isConnected && lost) back.focus({ preventScroll: true });
    };
  }, [open, panel, content]);
}
