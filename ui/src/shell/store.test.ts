import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The store reads local storage when its module loads, so each test loads a fresh copy.
async function freshStore(stored: Record<string, string> = {}) {
  window.localStorage.clear();
  for (const [key, value] of Object.entries(stored)) window.localStorage.setItem(key, value);
  vi.resetModules();
  return (await import("./store")).useUiStore;
}

describe("UiStore start values from local storage", () => {
  it.each([
    [{}, "light", false, false],
    [{ theme: "dark", sidebarCollapsed: "1", privacyMode: "1" }, "dark", true, true],
    [{ theme: "light", sidebarCollapsed: "0", privacyMode: "0" }, "light", false, false],
    // Only the exact texts count: anything else starts with the default.
    [{ theme: "Dark", sidebarCollapsed: "true", privacyMode: "yes" }, "light", false, false],
    [{ theme: '"dark"', sidebarCollapsed: "01", privacyMode: " 1" }, "light", false, false],
  ])("%j → theme %s, collapsed %s, privacy %s", async (stored, theme, collapsed, privacy) => {
    const store = await freshStore(stored);
    const s = store.getState();
    expect([s.theme, s.sidebarCollapsed, s.privacyMode]).toEqual([theme, collapsed, privacy]);
    expect([s.commandOpen, s.quickPurchaseOpen, s.quickPurchaseImei, s.phoneDrawerId, s.toasts]).toEqual([false, false, null, null, []]);
  });
});

describe("UiStore writes its three keys as plain texts", () => {
  it("stores the theme text and moves the document's dark class", async () => {
    const store = await freshStore();
    store.getState().setTheme("dark");
    expect(window.localStorage.getItem("theme")).toBe("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    store.getState().setTheme("light");
    expect(window.localStorage.getItem("theme")).toBe("light");
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(store.getState().theme).toBe("light");
  });

  it.each([
    ["sidebarCollapsed", "toggleSidebar"],
    ["privacyMode", "togglePrivacyMode"],
  ] as const)('%s flips with %s and stores "1" or "0"', async (key, action) => {
    const store = await freshStore({ [key]: "1" });
    const seen: [boolean, string | null][] = [];
    for (let i = 0; i < 3; i++) {
      store.getState()[action]();
      seen.push([store.getState()[key], window.localStorage.getItem(key)]);
    }
    expect(seen).toEqual([
      [false, "0"],
      [true, "1"],
      [false, "0"],
    ]);
    // The next start reads back what was stored.
    const again = await freshStore({ [key]: window.localStorage.getItem(key)! });
    expect(again.getState()[key]).toBe(false);
  });

  it("persists nothing but the three keys", async () => {
    const store = await freshStore();
    const s = store.getState();
    s.setCommandOpen(true);
    s.openQuickPurchase("353535353535353");
    s.openPhoneDrawer(7);
    s.toast({ kind: "info", title: "x" });
    s.setTheme("dark");
    s.toggleSidebar();
    s.togglePrivacyMode();
    expect(Object.keys(window.localStorage).sort()).toEqual(["privacyMode", "sidebarCollapsed", "theme"]);
  });
});

describe("UiStore overlays", () => {
  it("opens the quick purchase with or without an IMEI and closes the palette", async () => {
    const store = await freshStore();
    store.getState().setCommandOpen(true);
    store.getState().openQuickPurchase("356789012345678");
    expect(store.getState()).toMatchObject({ quickPurchaseOpen: true, quickPurchaseImei: "356789012345678", commandOpen: false });
    store.getState().closeQuickPurchase();
    expect(store.getState()).toMatchObject({ quickPurchaseOpen: false, quickPurchaseImei: null });
    store.getState().openQuickPurchase();
    expect(store.getState()).toMatchObject({ quickPurchaseOpen: true, quickPurchaseImei: null });
  });

  it("opens, switches and closes the phone drawer", async () => {
    const store = await freshStore();
    store.getState().openPhoneDrawer(3);
    store.getState().openPhoneDrawer(8);
    expect(store.getState().phoneDrawerId).toBe(8);
    store.getState().closePhoneDrawer();
    expect(store.getState().phoneDrawerId).toBeNull();
  });
});

describe("UiStore toasts", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("numbers toasts from 1, oldest first, and removes each 6000 ms after it came", async () => {
    const store = await freshStore();
    store.getState().toast({ kind: "success", title: "Kurulum tamamlandı." });
    vi.advanceTimersByTime(1000);
    store.getState().toast({ kind: "error", title: "Kayıt hatası: x" });
    expect(store.getState().toasts.map((t) => [t.id, t.kind, t.title])).toEqual([
      [1, "success", "Kurulum tamamlandı."],
      [2, "error", "Kayıt hatası: x"],
    ]);
    vi.advanceTimersByTime(4999);
    expect(store.getState().toasts.map((t) => t.id)).toEqual([1, 2]);
    vi.advanceTimersByTime(1);
    expect(store.getState().toasts.map((t) => t.id)).toEqual([2]);
    vi.advanceTimersByTime(999);
    expect(store.getState().toasts.map((t) => t.id)).toEqual([2]);
    vi.advanceTimersByTime(1);
    expect(store.getState().toasts).toEqual([]);
  });

  it("lets a toast be dismissed early, and its timer later finds nothing", async () => {
    const store = await freshStore();
    const onClick = vi.fn();
    store.getState().toast({ kind: "info", title: "a", actions: [{ label: "Kartı Aç", onClick }] });
    store.getState().toast({ kind: "info", title: "b" });
    store.getState().dismissToast(1);
    store.getState().dismissToast(99);
    expect(store.getState().toasts.map((t) => t.title)).toEqual(["b"]);
    store.getState().toast({ kind: "info", title: "c" });
    vi.advanceTimersByTime(6000);
    expect(store.getState().toasts).toEqual([]);
    // The counter never goes back.
    store.getState().toast({ kind: "info", title: "d" });
    expect(store.getState().toasts[0].id).toBe(4);
    expect(onClick).not.toHaveBeenCalled();
  });
});
