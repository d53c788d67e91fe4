import { describe, expect, it } from "vitest";
import { formatMoney, formatMoneyMasked, kurusToInput, parseMoney } from "./money";

describe("formatMoney", () => {
  it.each([
    [0, "₺0"],
    [100, "₺1"],
    [150, "₺1,50"],
    [5, "₺0,05"],
    [123400, "₺1.234"],
    [123450, "₺1.234,50"],
    [-50000, "-₺500"],
    [-5, "-₺0,05"],
    [-123456, "-₺1.234,56"],
    [100000000, "₺1.000.000"],
    [99999999, "₺999.999,99"],
    // The largest exact amount still prints every digit, with no rounding through floating point.
    [Number.MAX_SAFE_INTEGER, "₺90.071.992.547.409,91"],
    [null, "—"],
    [undefined, "—"],
  ])("%s kuruş → %s", (kurus, text) => {
    expect(formatMoney(kurus)).toBe(text);
  });
});

describe("formatMoneyMasked", () => {
  it.each([0, 100, 150, 5, null, -50000])("hides %s while privacy is on", (kurus) => {
    expect(formatMoneyMasked(kurus, true)).toBe("********");
  });

  it.each([
    [150, "₺1,50"],
    [null, "—"],
  ])("shows %s as formatMoney does while privacy is off", (kurus, text) => {
    expect(formatMoneyMasked(kurus, false)).toBe(text);
  });
});

describe("parseMoney", () => {
  it.each([
    ["1.234,56", 123456],
    ["  ₺ 1 234  ", 123400],
    ["12.5", 12500],
    ["12,5", 1250],
    ["0", 0],
    ["-0", 0],
    ["₺1.234", 123400],
    ["1,005", 100],
    ["1,255", 125],
    ["0,285", 28],
    ["2,675", 268],
    ["0,05", 5],
    ["1e3", 100000],
    ["+7", 700],
    ["7,", 700],
    [",5", 50],
    ["1\u00a0000", 100000],
  ])("%j → %s", (text, kurus) => {
    expect(parseMoney(text)).toBe(kurus);
  });

  it.each([["-5"], ["abc"], [""], ["   "], ["₺"], ["1,2,3"], ["12a"], ["1e400"], ["Infinity"], ["NaN"], ["0x10"]])("%j → null", (text) => {
    expect(parseMoney(text)).toBeNull();
  });

  // A kuruş count past 2^53 cannot be an exact integer; handing it on would bind a REAL.
  it.each([
    ["90.071.992.547.409", 9007199254740900],
    ["90.071.992.547.410", null],
    ["100.000.000.000.000", null],
    ["1e20", null],
  ])("keeps only safe integers: %j → %s", (text, kurus) => {
    const parsed = parseMoney(text);
    expect(parsed).toBe(kurus);
    if (parsed !== null) expect(Number.isSafeInteger(parsed)).toBe(true);
  });
});

describe("kurusToInput", () => {
  it.each([
    [1250000, "12500"],
    [1250050, "12500,50"],
    [150050, "1500,50"],
    [12350, "123,50"],
    [5, "0,05"],
    [50, "0,50"],
    [10, "0,10"],
    [105, "1,05"],
    [12305, "123,05"],
    [12345, "123,45"],
    [100000, "1000"],
    [0, "0"],
    [150000050, "1500000,50"],
    [null, ""],
    [undefined, ""],
  ])("%s kuruş → %j, read back as the same amount", (kurus, text) => {
    expect(kurusToInput(kurus)).toBe(text);
    if (kurus !== null && kurus !== undefined) expect(parseMoney(text)).toBe(kurus);
  });
});
