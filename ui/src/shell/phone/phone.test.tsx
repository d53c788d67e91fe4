import { afterEach, describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import { setLocalClock } from "../../test/clock";
import {
  cosmeticGradeByValue,
  cosmeticGrades,
  daysLeft,
  formatPhoneNumber,
  normalizePhoneNumber,
  RegionBadge,
  remainingLabel,
  remainingTone,
  whatsAppNumber,
} from ".";

afterEach(() => {
  vi.useRealTimers();
});

describe("cosmetic grades", () => {
  it("keeps the stored texts, stars and display order", () => {
    expect(cosmeticGrades.map((g) => [g.grade, g.stars])).toEqual([
      ["Sıfır", 5],
      ["Sıfır Gibi", 5],
      ["İyi", 4],
      ["Normal", 3],
      ["Temiz Kullanılmış", 2],
    ]);
    for (const g of cosmeticGrades) expect(g.label).toBe(g.grade);
  });

  it("looks a grade up by its exact text only", () => {
    expect(cosmeticGradeByValue["İyi"].description).toBe("Az kullanılmış");
    expect(cosmeticGradeByValue["Temiz Kullanılmış"].description).toBe("Kullanılmış, bakımlı");
    // A plain capital I is another text; the dotted İ is the stored one.
    expect(cosmeticGradeByValue["Iyi"]).toBeUndefined();
  });
});

describe("daysLeft", () => {
  it.each([
    // clock time on 2024-03-10, the date asked, days
    [[10, 0, 0, 0], "2024-03-10", 1],
    [[0, 0, 0, 0], "2024-03-10", 1],
    [[23, 59, 58, 0], "2024-03-10", 1],
    [[23, 59, 59, 500], "2024-03-10", 0],
    [[10, 0, 0, 0], "2024-03-11", 2],
    [[23, 59, 59, 500], "2024-03-11", 1],
    [[10, 0, 0, 0], "2024-03-09", 0],
    [[0, 0, 0, 0], "2024-03-09", 0],
    [[10, 0, 0, 0], "2024-03-08", -1],
    [[10, 0, 0, 0], "2024-04-09", 31],
    [[10, 0, 0, 0], "2025-03-10", 366],
  ])("at %j, %s → %d", ([h, mi, s, ms], date, days) => {
    setLocalClock(2024, 3, 10, h, mi, s, ms);
    expect(daysLeft(date)).toBe(days);
  });

  it("crosses a month end and a leap day", () => {
    setLocalClock(2024, 2, 28, 12);
    expect(daysLeft("2024-03-01")).toBe(3);
  });

  it("counts an unreadable date as ended", () => {
    setLocalClock(2024, 3, 10);
    expect(daysLeft("10.03.2024")).toBe(0);
  });

  it("gives yesterday's warranty the ended label and the danger tone", () => {
    setLocalClock(2024, 3, 10);
    const days = daysLeft("2024-03-09");
    expect([remainingLabel(days), remainingTone(days)]).toEqual(["Bitti", "danger"]);
  });
});

describe("remainingLabel and remainingTone", () => {
  it.each([
    [-5, "Bitti"],
    [0, "Bitti"],
    [1, "1 Gün"],
    [29, "29 Gün"],
    [30, "1 Ay"],
    [45, "1 Ay 15 Gün"],
    [60, "2 Ay"],
    [365, "12 Ay 5 Gün"],
  ])("%d days → %s", (days, label) => {
    expect(remainingLabel(days)).toBe(label);
  });

  it.each([
    [-1, "danger"],
    [0, "danger"],
    [6, "danger"],
    [7, "warning"],
    [29, "warning"],
    [30, "default"],
    [400, "default"],
  ])("%d days → %s", (days, tone) => {
    expect(remainingTone(days)).toBe(tone);
  });
});

describe("telephone numbers", () => {
  it.each([
    ["+90 500 000 00 00", "05000000000"],
    ["0500 000 00 00", "05000000000"],
    ["500-000-0000", "05000000000"],
    ["00905000000000", "00905000000"],
    ["2120000000", "2120000000"],
    ["905321234567", "05321234567"],
    ["9053212345678", "90532123456"],
    ["12345", "12345"],
    ["abc", ""],
    ["", ""],
  ])("normalizePhoneNumber(%j) → %j", (text, normalised) => {
    expect(normalizePhoneNumber(text)).toBe(normalised);
  });

  it.each([
    ["", ""],
    [null, ""],
    ["5000000000", "0500 000 00 00"],
    ["+90 (532) 123-45-67", "0532 123 45 67"],
    ["12345", "12345"],
    ["212 000 00 00", "212 000 00 00"],
  ])("formatPhoneNumber(%j) → %j", (text, shown) => {
    expect(formatPhoneNumber(text)).toBe(shown);
  });

  it.each([
    ["0500 000 00 00", "905000000000"],
    ["5321234567", "905321234567"],
    ["2120000000", null],
    ["12345", null],
    ["", null],
    [null, null],
  ])("whatsAppNumber(%j) → %j", (text, number) => {
    expect(whatsAppNumber(text)).toBe(number);
  });
});

describe("RegionBadge", () => {
  it.each([
    ["domestic", "🇹🇷 Yurt İçi", "text-secondary"],
    ["import", "🌍 Yurt Dışı", "text-accent"],
  ])("shows %s as its label in its own tint", (region, label, tint) => {
    render(<RegionBadge region={region} className="ml-2" />);
    const badge = screen.getByText(label);
    expect(badge.className.split(" ")).toEqual(expect.arrayContaining([tint, "ml-2"]));
  });
});
