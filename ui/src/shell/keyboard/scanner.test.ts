import { describe, expect, it } from "vitest";
import { isEditableTarget, ScannerWedge, type ScanKey } from "./scanner";

const key = (k: string, mods: Partial<Omit<ScanKey, "key">> = {}): ScanKey => ({
  key: k,
  ctrlKey: false,
  altKey: false,
  inEditable: false,
  ...mods,
});

/** Types `text` one key every `gap` ms from `start`; answers the IMEIs taken and the last time. */
function type(wedge: ScannerWedge, text: string, start: number, gap: number, mods: Partial<Omit<ScanKey, "key">> = {}) {
  const taken: string[] = [];
  let t = start;
  for (const ch of text) {
    const imei = wedge.feed(key(ch, mods), t);
    if (imei) taken.push(imei);
    t += gap;
  }
  return { taken, end: t - gap };
}

const IMEI = "356938035643809";

describe("ScannerWedge", () => {
  it.each([
    ["exactly 400 ms apart keeps the buffer", 400, [IMEI]],
    ["401 ms apart starts afresh every digit", 401, []],
    ["fast scanner digits", 8, [IMEI]],
  ])("%s", (_name, gap, taken) => {
    expect(type(new ScannerWedge(), IMEI, 10_000, gap).taken).toEqual(taken);
  });

  it("drops fourteen digits after a pause over 400 ms and looks up the next fifteen once", () => {
    const wedge = new ScannerWedge();
    const first = type(wedge, "11111111111111", 10_000, 20);
    expect(first.taken).toEqual([]);
    expect(wedge.pending).toBe("11111111111111");
    const second = type(wedge, IMEI, first.end + 401, 20);
    expect(second.taken).toEqual([IMEI]);
    expect(wedge.pending).toBe("");
  });

  it("takes the first fifteen of sixteen fast digits and starts a new buffer with the sixteenth", () => {
    const wedge = new ScannerWedge();
    expect(type(wedge, IMEI + "7", 10_000, 10).taken).toEqual([IMEI]);
    expect(wedge.pending).toBe("7");
  });

  it.each([["a"], ["Shift"], ["Enter"], ["Escape"], ["Backspace"], ["-"]])("%s among the digits empties the buffer", (other) => {
    const wedge = new ScannerWedge();
    type(wedge, "3569380", 10_000, 10);
    expect(wedge.feed(key(other), 10_070)).toBeNull();
    expect(wedge.pending).toBe("");
    expect(type(wedge, "35643809", 10_080, 10).taken).toEqual([]);
    expect(wedge.pending).toBe("35643809");
  });

  it.each([
    ["inside a text field", { inEditable: true }],
    ["with Control", { ctrlKey: true }],
    ["with Alt", { altKey: true }],
  ])("a digit typed %s leaves the buffer and its time unchanged", (_name, mods) => {
    const wedge = new ScannerWedge();
    type(wedge, "35693803564380", 10_000, 10); // 14 digits, last at 10_130
    // Digits that do not count, long after: they must not refresh the time of the last digit.
    expect(type(wedge, "999", 10_300, 100, mods).taken).toEqual([]);
    expect(wedge.pending).toBe("35693803564380");
    expect(wedge.feed(key("9"), 10_531)).toBeNull();
    expect(wedge.pending).toBe("9");
  });

  it("never completes while every digit goes into a field", () => {
    expect(type(new ScannerWedge(), IMEI, 10_000, 5, { inEditable: true }).taken).toEqual([]);
  });
});

describe("isEditableTarget", () => {
  const make = (html: string) => {
    document.body.innerHTML = html;
    return document.body.querySelector("[data-t]");
  };

  it.each([
    ["<input data-t>", true],
    ['<input data-t type="search">', true],
    ['<input data-t type="tel">', true],
    ['<input data-t type="number">', true],
    ["<textarea data-t></textarea>", true],
    ['<div contenteditable="true"><span data-t>x</span></div>', true],
    ['<div contenteditable="false"><span data-t>x</span></div>', false],
    ['<input data-t type="checkbox">', false],
    ["<button data-t>x</button>", false],
    ["<select data-t><option>a</option></select>", false],
    ["<div data-t>x</div>", false],
  ])("%s → %s", (html, editable) => {
    expect(isEditableTarget(make(html))).toBe(editable);
  });

  it("is false for the window and for no target", () => {
    expect(isEditableTarget(window)).toBe(false);
    expect(isEditableTarget(null)).toBe(false);
  });
});
