// The interface's one global store. Three fields outlive a restart in the web view's local storage,
// under keys named like the fields, written by hand as plain texts ("dark", "1", "0"); nothing else
// persists.
import { create } from "zustand";

export type Theme = "light" | "dark";
export type ToastKind = "success" | "error" | "info";

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  title: string;
  actions?: ToastAction[];
}

export interface ToastInput {
  kind: ToastKind;
  title: string;
  actions?: ToastAction[];
}

export const TOAST_LIFETIME_MS = 6000;

export interface UiStore {
  theme: Theme;
  sidebarCollapsed: boolean;
  privacyMode: boolean;
  commandOpen: boolean;
  quickPurchaseOpen: boolean;
  quickPurchaseImei: string | null;
  phoneDrawerId: number | null;
  toasts: Toast[];

  setTheme(theme: Theme): void;
  toggleSidebar(): void;
  togglePrivacyMode(): void;
  setCommandOpen(open: boolean): void;
  /** Opens the quick purchase, with the IMEI prefilled when given; the palette closes. */
  openQuickPurchase(imei?: string): void;
  closeQuickPurchase(): void;
  openPhoneDrawer(phoneId: number): void;
  closePhoneDrawer(): void;
  /** Appends a toast with the next id; it is removed after 6000 ms whatever happens. */
  toast(toast: ToastInput): void;
  /** Removes the toast with that id, if it is still there. */
  dismissToast(id: number): void;
}

function stored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // A storage that refuses writes only costs the setting its survival across a restart.
  }
}

/** The theme stored from the last run: "dark" only when exactly that text was stored. */
export function storedTheme(): Theme {
  return stored("theme") === "dark" ? "dark" : "light";
}

/** Puts the theme's class on the document element, where the colour tokens switch. */
export function applyThemeClass(theme: Theme): void {
  document.documentElement.classList.toggle("dark", theme === "dark");
}

let nextToastId = 1;

export const useUiStore = create<UiStore>()((set, get) => ({
  theme: storedTheme(),
  sidebarCollapsed: stored("sidebarCollapsed") === "1",
  privacyMode: stored("privacyMode") === "1",
  commandOpen: false,
  quickPurchaseOpen: false,
  quickPurchaseImei: null,
  phoneDrawerId: null,
  toasts: [],

  setTheme(theme) {
    store("theme", theme);
    applyThemeClass(theme);
    set({ theme });
  },
  toggleSidebar() {
    const collapsed = get().sidebarCollapsed;
    store("sidebarCollapsed", collapsed ? "0" : "1");
    set({ sidebarCollapsed: !collapsed });
  },
  togglePrivacyMode() {
    const on = get().privacyMode;
    store("privacyMode", on ? "0" : "1");
    set({ privacyMode: !on });
  },
  setCommandOpen(open) {
    set({ commandOpen: open });
  },
  openQuickPurchase(imei) {
    set({ quickPurchaseOpen: true, quickPurchaseImei: imei ?? null, commandOpen: false });
  },
  closeQuickPurchase() {
    set({ quickPurchaseOpen: false, quickPurchaseImei: null });
  },
  openPhoneDrawer(phoneId) {
    set({ phoneDrawerId: phoneId });
  },
  closePhoneDrawer() {
    set({ phoneDrawerId: null });
  },
  toast({ kind, title, actions }) {
    const id = nextToastId++;
    set({ toasts: [...get().toasts, { id, kind, title, actions }] });
    setTimeout(() => get().dismissToast(id), TOAST_LIFETIME_MS);
  },
  dismissToast(id) {
    const toasts = get().toasts;
    if (toasts.some((t) => t.id === id)) set({ toasts: toasts.filter((t) => t.id !== id) });
  },
}));
