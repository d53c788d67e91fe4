import { afterEach, describe, expect, it, vi } from "vitest";
import { setLocalClock } from "../../test/clock";
import {
  batteryHealthLabel,
  brandProfileFor,
  brandProfiles,
  imeiState,
  isDigits,
  luhnValid,
  matchComboboxOptions,
  parseWarrantyDuration,
  warrantyEndDate,
} from ".";

afterEach(() => {
  vi.useRealTimers();
});

describe("batteryHealthLabel", () => {
  it.each([
    [100, "Çok İyi", "success"],
    [90, "Çok İyi", "success"],
    [89, "İyi", "success"],
    [85, "İyi", "success"],
    [84, "Normal", "warning"],
    [80, "Normal", "warning"],
    [79, "Değişmeli", "danger"],
    [0, "Değişmeli", "danger"],
  ])("%s %% → %s (%s)", (percent, label, tone) => {
    expect(batteryHealthLabel(percent)).toEqual({ label, tone });
  });
});

describe("imeiState", () => {
  it.each([
    ["", "empty"],
    [null, "empty"],
    [undefined, "empty"],
    ["333", "valid"],
    [" 333", "invalid"],
    ["333 ", "invalid"],
    ["0333", "partial"],
    ["33", "partial"],
    ["3333", "partial"],
    ["3567 89", "invalid"],
    ["35678901234567a", "invalid"],
    ["35209900176148", "partial"],
    ["3520990017614823", "invalid"],
    ["352099001761481", "valid"],
    ["352099001761482", "invalid"],
    ["490154203237518", "valid"],
    ["490154203237519", "invalid"],
    ["000000000000000", "valid"],
  ])("%j → %s", (text, state) => {
    expect(imeiState(text)).toBe(state);
  });
});

describe("luhnValid and isDigits", () => {
  it.each([
    ["352099001761481", true],
    ["490154203237518", true],
    ["000000000000000", true],
    ["352099001761480", false],
    ["35209900176148", false],
    ["3520990017614810", false],
    ["35209900176148a", false],
    ["", false],
  ])("luhnValid(%j) is %s", (text, valid) => {
    expect(luhnValid(text)).toBe(valid);
  });

  it.each([
    ["0", true],
    ["0123456789", true],
    ["", false],
    [" 1", false],
    ["1.0", false],
    ["١٢", false],
  ])("isDigits(%j) is %s", (text, digits) => {
    expect(isDigits(text)).toBe(digits);
  });
});

describe("parseWarrantyDuration", () => {
  it.each([
    ["20.3", { months: 20, days: 3 }],
    ["0.25", { months: 0, days: 25 }],
    ["0.1", { months: 0, days: 1 }],
    ["00.01", { months: 0, days: 1 }],
    ["1.00", { months: 1, days: 0 }],
    ["99.30", { months: 99, days: 30 }],
    ["1.5", { months: 1, days: 5 }],
    ["1.05", { months: 1, days: 5 }],
    ["12", { months: 12, days: 0 }],
    ["  24 ", { months: 24, days: 0 }],
    ["2,15", { months: 2, days: 15 }],
    ["0.30", { months: 0, days: 30 }],
  ])("%j → %j", (text, duration) => {
    expect(parseWarrantyDuration(text)).toEqual(duration);
  });

  it.each(["0.31", "1.50", "100", "24.", ".5", "0", "00", "0.0", "1,5,3", "1.5.3", "", "  ", "a", "1.a", "-1", "1 .5"])(
    "%j gives none",
    (text) => {
      expect(parseWarrantyDuration(text)).toBeNull();
    },
  );
});

describe("warrantyEndDate", () => {
  it.each([
    // [clock y, m, d, duration, end]
    [2023, 1, 31, { months: 1, days: 0 }, "2023-03-03"],
    [2024, 1, 31, { months: 1, days: 0 }, "2024-03-02"],
    [2024, 2, 29, { months: 12, days: 0 }, "2025-03-01"],
    [2023, 12, 31, { months: 0, days: 1 }, "2024-01-01"],
    [2024, 2, 28, { months: 0, days: 1 }, "2024-02-29"],
    [2023, 2, 28, { months: 0, days: 1 }, "2023-03-01"],
    [2023, 11, 30, { months: 1, days: 5 }, "2024-01-04"],
    [2023, 5, 15, { months: 24, days: 0 }, "2025-05-15"],
    [2023, 5, 15, { months: 99, days: 30 }, "2031-09-14"],
  ])("on %d-%d-%d, %j ends %s", (y, m, d, duration, end) => {
    setLocalClock(y, m, d);
    expect(warrantyEndDate(duration)).toBe(end);
  });

  it.each([
    [0, 0, 1],
    [23, 59, 59],
  ])("does not depend on the time of day (%d:%d)", (hour, minute, second) => {
    setLocalClock(2023, 1, 31, hour, minute, second, 999);
    expect(warrantyEndDate({ months: 1, days: 0 })).toBe("2023-03-03");
  });
});

describe("brandProfileFor", () => {
  it.each([
    ["Apple", "apple", true],
    ["  REDMI ", "xiaomi", false],
    ["Poco", "xiaomi", false],
    ["Xiaomi", "xiaomi", false],
    ["Realme", "oppo", false],
    ["OPPO", "oppo", false],
    ["Samsung", "samsung", false],
    ["Huawei", "huawei", false],
    ["Honor", "honor", false],
    ["OnePlus", "default", false],
    ["", "default", false],
    [null, "default", false],
    [undefined, "default", false],
    ["Pineapple", "apple", true],
  ])("%j → %s", (name, id, battery) => {
    const profile = brandProfileFor(name);
    expect(profile.id).toBe(id);
    expect(profile.showBatteryHealth).toBe(battery);
  });

  it("keeps every check key within the backend's key rule", () => {
    for (const profile of brandProfiles) {
      for (const check of profile.checks) expect(check.key).toMatch(/^[a-z_]{1,40}$/);
    }
  });

  it("gives the apple profile its checks in order, with the critical ones marked", () => {
    const checks = brandProfileFor("Apple").checks;
    expect(checks.map((c) => c.key)).toEqual([
      "face_id_ok",
      "true_tone_ok",
      "icloud_signed_out",
      "find_my_off",
      "original_screen",
      "original_battery",
      "esim_ok",
    ]);
    expect(checks.filter((c) => c.critical).map((c) => c.key)).toEqual(["face_id_ok", "icloud_signed_out", "find_my_off"]);
  });
});

describe("matchComboboxOptions", () => {
  const brands = ["Apple", "Samsung", "Xiaomi", "İnfinix"];

  it.each([
    ["", brands, false, false],
    ["  ", brands, false, false],
    ["ap", ["Apple"], false, true],
    ["apple", brands, true, false],
    [" APPLE ", brands, true, false],
    ["s", ["Samsung"], false, true],
    ["i", ["Xiaomi", "İnfinix"], false, true],
    ["infinix", brands, true, false],
    ["INFINIX", [], false, true],
    ["nokia", [], false, true],
  ])("%j lists %j (exact %s, hint %s)", (value, items, exact, hint) => {
    expect(matchComboboxOptions(brands, value)).toEqual({ items, exact, showHint: hint });
  });
});
