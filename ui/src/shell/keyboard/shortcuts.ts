import { shortcutRoutes } from "../navItems";

/** What a key press asks for; "capture" hands it to the barcode capture. */
export type ShortcutAction =
  | { kind: "togglePalette" }
  | { kind: "toggleSidebar" }
  | { kind: "navigate"; path: string; state?: { mode: "checkout" } }
  | { kind: "quickPurchase" }
  | { kind: "openPalette" }
  | { kind: "capture" };

/** The parts of a key press the decision reads. */
export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

/**
 * The window's shortcut table, tried in order; the first that matches wins. Only the Control key
 * counts as Control (Command does not), and none of these look at where the focus is.
 */
export function decideShortcut(press: KeyPress): ShortcutAction {
  const { key, ctrlKey, shiftKey } = press;
  if (ctrlKey && (key === "k" || key === "K")) return { kind: "togglePalette" };
  if (ctrlKey && (key === "b" || key === "B")) return { kind: "toggleSidebar" };
  if (ctrlKey && !shiftKey && key in shortcutRoutes) return { kind: "navigate", path: shortcutRoutes[key] };
  if (key === "F2") return { kind: "quickPurchase" };
  if (key === "F3") return { kind: "navigate", path: "/satislar", state: { mode: "checkout" } };
  if (key === "F4") return { kind: "openPalette" };
  return { kind: "capture" };
}
