import { describe, expect, it } from "vitest";
import { buildDailySeries, buildMonthlySeries, estimateProfit, formatAxisValue, formatMargin, kpiTone } from "./figures";

const at = (y: number, m: number, d: number) => new Date(y, m - 1, d, 12, 0, 0);

describe("buildMonthlySeries", () => {
  it.each([
    {
      name: "across a year end, from the first month with a row",
      now: at(2025, 2, 10),
      rows: [
        { ym: "2024-10", profit: 150000 },
        { ym: "2025-01", profit: -2500 },
      ],
      want: [
        ["Eki", "2024-10", 1500],
        ["Kas", "2024-11", 0],
        ["Ara", "2024-12", 0],
        ["Oca", "2025-01", -25],
        ["Şub", "2025-02", 0],
      ],
    },
    {
      name: "all six months when the oldest has a row",
      now: at(2025, 1, 31),
      rows: [{ ym: "2024-08", profit: 100 }],
      want: [
        ["Ağu", "2024-08", 1],
        ["Eyl", "2024-09", 0],
        ["Eki", "2024-10", 0],
        ["Kas", "2024-11", 0],
        ["Ara", "2024-12", 0],
        ["Oca", "2025-01", 0],
      ],
    },
    {
      name: "the current month only still shows three",
      now: at(2024, 7, 31),
      rows: [{ ym: "2024-07", profit: 1000 }],
      want: [
        ["May", "2024-05", 0],
        ["Haz", "2024-06", 0],
        ["Tem", "2024-07", 10],
      ],
    },
    {
      name: "no rows at all gives the last three at zero",
      now: at(2024, 3, 31),
      rows: [],
      want: [
        ["Oca", "2024-01", 0],
        ["Şub", "2024-02", 0],
        ["Mar", "2024-03", 0],
      ],
    },
    {
      name: "a month present with profit 0 counts as present",
      now: at(2024, 7, 15),
      rows: [{ ym: "2024-03", profit: 0 }],
      want: [
        ["Mar", "2024-03", 0],
        ["Nis", "2024-04", 0],
        ["May", "2024-05", 0],
        ["Haz", "2024-06", 0],
        ["Tem", "2024-07", 0],
      ],
    },
    {
      name: "a NULL profit is read as 0 and rows outside the window are ignored",
      now: at(2024, 7, 31),
      rows: [
        { ym: "2023-12", profit: 999 },
        { ym: "2024-06", profit: null },
      ],
      want: [
        ["May", "2024-05", 0],
        ["Haz", "2024-06", 0],
        ["Tem", "2024-07", 0],
      ],
    },
  ])("$name", ({ now, rows, want }) => {
    expect(buildMonthlySeries(rows, now).map((p) => [p.label, p.ym, p.profit])).toEqual(want);
  });
});

describe("buildDailySeries", () => {
  it("labels each day with its two-digit day and counts lira", () => {
    expect(
      buildDailySeries([
        { d: "2024-07-03", profit: 12345 },
        { d: "2024-07-21", profit: null },
      ]),
    ).toEqual([
      { label: "03", profit: 123.45 },
      { label: "21", profit: 0 },
    ]);
  });
});

describe("formatAxisValue", () => {
  it.each([
    [0, false, "0"],
    [1500, false, "1,5\u00a0B"],
    [1500000, false, "1,5\u00a0Mn"],
    [-2500, false, "-2,5\u00a0B"],
    [15, false, "15"],
    [0, true, "***"],
    [1500000, true, "***"],
  ])("%d (privacy %s) reads %s", (value, hide, text) => {
    expect(formatAxisValue(value, hide)).toBe(text);
  });
});

describe("kpiTone", () => {
  it.each([
    [null, "default"],
    [undefined, "default"],
    [0, "default"],
    [1, "success"],
    [-1, "danger"],
  ])("%s is %s", (value, tone) => {
    expect(kpiTone(value)).toBe(tone);
  });
});

describe("estimateProfit", () => {
  it.each([
    { purchase: 1000000, expense: 50000, sale: 1200000, total: 1050000, net: 150000, margin: "%12,5" },
    { purchase: 1000000, expense: null, sale: null, total: 1000000, net: null, margin: null },
    { purchase: null, expense: null, sale: 0, total: 0, net: 0, margin: null },
    { purchase: 300, expense: 0, sale: 200, total: 300, net: -100, margin: "%-50" },
  ])("purchase $purchase, expense $expense, sale $sale", ({ purchase, expense, sale, total, net, margin }) => {
    const e = estimateProfit(purchase, expense, sale);
    expect(e.totalCost).toBe(total);
    expect(e.net).toBe(net);
    expect(e.margin === null ? null : formatMargin(e.margin)).toBe(margin);
  });
});
