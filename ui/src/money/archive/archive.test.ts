import { describe, expect, it } from "vitest";
import { archiveYears, confirmsDeletion, deleteTargetLabel, monthKey, weeklyProfit, yearTotals, type ArchiveRow } from "./archive";

describe("weeklyProfit", () => {
  it.each([
    [
      "days 1–7 make one tile for week 1",
      [
        ["2025-03-01", 100],
        ["2025-03-07", 50],
      ],
      [[1, 150]],
    ],
    [
      "each seventh day closes a week and 29–31 are week 5",
      [
        ["2025-03-07", 1],
        ["2025-03-08", 2],
        ["2025-03-14", 4],
        ["2025-03-15", 8],
        ["2025-03-28", 16],
        ["2025-03-29", 32],
        ["2025-03-31", 64],
      ],
      [
        [1, 1],
        [2, 6],
        [3, 8],
        [4, 16],
        [5, 96],
      ],
    ],
    [
      "weeks without sales are absent, a NULL day counts 0",
      [
        ["2025-02-22", -500],
        ["2025-02-03", null],
      ],
      [
        [1, 0],
        [4, -500],
      ],
    ],
    ["no days, no weeks", [], []],
  ] as [string, [string, number | null][], [number, number][]][])("%s", (_name, days, want) => {
    expect(weeklyProfit(days.map(([d, profit]) => ({ d, profit }))).map((w) => [w.week, w.profit])).toEqual(want);
  });
});

describe("confirmsDeletion", () => {
  it.each([
    ["SİL", true],
    ["  SİL  ", true],
    ["sİl", true],
    ["sil", false],
    ["SIL", false],
    ["SİLL", false],
    ["", false],
  ])("%j → %s", (typed, ok) => {
    expect(confirmsDeletion(typed)).toBe(ok);
  });
});

describe("labels and totals", () => {
  it.each([
    [{ kind: "month", year: 2025, month: 3 } as const, "Mart 2025"],
    [{ kind: "month", year: 2024, month: 12 } as const, "Aralık 2024"],
    [{ kind: "year", year: 2024 } as const, "2024 yılının tamamı"],
    [{ kind: "all" } as const, "Tüm geçmiş raporlar"],
  ])("%j is labelled %s", (target, label) => {
    expect(deleteTargetLabel(target)).toBe(label);
  });

  it("sums a year's rows and lists years newest first", () => {
    const row = (year: number, month: number, k: number): ArchiveRow => ({
      id: k,
      year,
      month,
      total_purchases: k,
      total_sales: 10 * k,
      total_profit: -k,
      total_expenses: 2 * k,
      phones_sold: 1,
      phones_bought: 2,
      top_brand: null,
      top_brand_profit: null,
      generated_at: "",
    });
    const rows = [row(2024, 12, 1), row(2025, 1, 2), row(2024, 3, 4)];
    expect(archiveYears(rows)).toEqual([2025, 2024]);
    expect(yearTotals(rows.filter((r) => r.year === 2024))).toEqual({
      total_purchases: 5,
      total_sales: 50,
      total_profit: -5,
      total_expenses: 10,
      phones_sold: 2,
      phones_bought: 4,
    });
    expect(monthKey(2025, 3)).toBe("2025-03");
  });
});
