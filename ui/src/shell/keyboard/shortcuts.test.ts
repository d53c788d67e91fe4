import { describe, expect, it } from "vitest";
import { decideShortcut, type KeyPress } from "./shortcuts";

const press = (key: string, mods: Partial<Omit<KeyPress, "key">> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

describe("decideShortcut", () => {
  it.each([
    ["Ctrl+k", press("k", { ctrlKey: true }), { kind: "togglePalette" }],
    ["Ctrl+Shift+K", press("K", { ctrlKey: true, shiftKey: true }), { kind: "togglePalette" }],
    ["Ctrl+Alt+k", press("k", { ctrlKey: true, altKey: true }), { kind: "togglePalette" }],
    ["Cmd+k", press("k", { metaKey: true }), { kind: "capture" }],
    ["k alone", press("k"), { kind: "capture" }],
    ["Ctrl+b", press("b", { ctrlKey: true }), { kind: "toggleSidebar" }],
    ["Ctrl+Shift+B", press("B", { ctrlKey: true, shiftKey: true }), { kind: "toggleSidebar" }],
    ["Cmd+b", press("b", { metaKey: true }), { kind: "capture" }],
    ["Ctrl+1", press("1", { ctrlKey: true }), { kind: "navigate", path: "/" }],
    ["Ctrl+2", press("2", { ctrlKey: true }), { kind: "navigate", path: "/telefonlar" }],
    ["Ctrl+3", press("3", { ctrlKey: true }), { kind: "navigate", path: "/alislar" }],
    ["Ctrl+4", press("4", { ctrlKey: true }), { kind: "navigate", path: "/satislar" }],
    ["Ctrl+5", press("5", { ctrlKey: true }), { kind: "navigate", path: "/garanti" }],
    ["Ctrl+6", press("6", { ctrlKey: true }), { kind: "navigate", path: "/kasa" }],
    ["Ctrl+7", press("7", { ctrlKey: true }), { kind: "navigate", path: "/ayarlar" }],
    ["Ctrl+8", press("8", { ctrlKey: true }), { kind: "navigate", path: "/veri-yonetimi" }],
    ["Ctrl+9", press("9", { ctrlKey: true }), { kind: "navigate", path: "/bekleyen-odemeler" }],
    ["Ctrl+0", press("0", { ctrlKey: true }), { kind: "navigate", path: "/gecmis-raporlar" }],
    ["Ctrl+Alt+1", press("1", { ctrlKey: true, altKey: true }), { kind: "navigate", path: "/" }],
    ["Ctrl+Shift+1", press("1", { ctrlKey: true, shiftKey: true }), { kind: "capture" }],
    ["Cmd+1", press("1", { metaKey: true }), { kind: "capture" }],
    ["Ctrl+x", press("x", { ctrlKey: true }), { kind: "capture" }],
    ["F2", press("F2"), { kind: "quickPurchase" }],
    ["Shift+F2", press("F2", { shiftKey: true }), { kind: "quickPurchase" }],
    ["Ctrl+Alt+Cmd+F2", press("F2", { ctrlKey: true, altKey: true, metaKey: true }), { kind: "quickPurchase" }],
    ["F3", press("F3"), { kind: "navigate", path: "/satislar", state: { mode: "checkout" } }],
    ["Ctrl+F3", press("F3", { ctrlKey: true }), { kind: "navigate", path: "/satislar", state: { mode: "checkout" } }],
    ["F4", press("F4"), { kind: "openPalette" }],
    ["Alt+Shift+F4", press("F4", { altKey: true, shiftKey: true }), { kind: "openPalette" }],
    ["F5", press("F5"), { kind: "capture" }],
    ["Escape", press("Escape"), { kind: "capture" }],
    ["a digit", press("7"), { kind: "capture" }],
  ])("%s → %j", (_name, key, action) => {
    expect(decideShortcut(key)).toEqual(action);
  });
});
