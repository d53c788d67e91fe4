import { describe, expect, it } from "vitest";
import {
  amountInput,
  buildTillCsv,
  csvAmount,
  filterTillRows,
  localDateKey,
  manualNote,
  processTillRows,
  tillCsvFileName,
  tillKpis,
  weekStartKey,
  type TillEntryRow,
  type TillPeriod,
} from "./till";
import { parseMoney } from "../../shell";

let nextId = 1;
function row(date: string, direction: "in" | "out", amount: number, more: Partial<TillEntryRow> = {}): TillEntryRow {
  return { id: nextId++, date, direction, method: "cash", amount, note: null, ref_type: "manual", ref_id: null, phone_label: null, imei: null, ...more };
}

// Sunday 2024-07-14 and Monday 2024-07-15, at noon local time.
const sunday = new Date(2024, 6, 14, 12, 0, 0);
const monday = new Date(2024, 6, 15, 12, 0, 0);

describe("dates of the till", () => {
  it.each([
    [new Date(2024, 0, 5, 0, 0, 1), "2024-01-05", "2024-01-01"],
    [sunday, "2024-07-14", "2024-07-08"],
    [monday, "2024-07-15", "2024-07-15"],
    [new Date(2024, 2, 3, 23, 59, 59), "2024-03-03", "2024-02-26"],
    [new Date(2025, 0, 1, 9, 0, 0), "2025-01-01", "2024-12-30"],
  ])("%s is %s in the week of %s", (moment, key, weekStart) => {
    expect(localDateKey(moment)).toBe(key);
    expect(weekStartKey(moment)).toBe(weekStart);
  });
});

describe("running balance and figures", () => {
  const rows = [
    row("2024-06-30 10:00:00", "in", 100000),
    row("2024-07-01 09:00:00", "out", 30000, { method: "pos" }),
    row("2024-07-14 08:00:00", "in", 5000, { method: "transfer" }),
    row("2024-07-14 09:00:00", "out", 2000),
    row("2024-07-14 10:00:00", "in", 700, { method: "other" }),
  ];

  it("adds every method to the balance, oldest first", () => {
    expect(processTillRows(rows).map((r) => r.balance)).toEqual([100000, 70000, 75000, 73000, 73700]);
  });

  it("counts cash alone in the cash figure and dates by their text", () => {
    expect(tillKpis(rows, sunday)).toEqual({
      cashBalance: 98000,
      todayIncome: 5700,
      todayExpense: 2000,
      monthIncome: 5700,
      monthExpense: 32000,
    });
    expect(tillKpis([], sunday)).toEqual({ cashBalance: 0, todayIncome: 0, todayExpense: 0, monthIncome: 0, monthExpense: 0 });
  });
});

describe("periods", () => {
  const rows = processTillRows([
    row("2024-06-30 23:59:59", "in", 1),
    row("2024-07-07 23:59:59", "in", 2),
    row("2024-07-08 00:00:00", "in", 3),
    row("2024-07-14 12:00:00", "in", 4),
    row("2024-07-15 08:00:00", "in", 5),
    row("2024-07-20 08:00:00", "in", 6),
  ]);
  const amounts = (period: TillPeriod, now: Date) => filterTillRows(rows, period, "", now).map((r) => r.amount);

  it.each<[TillPeriod, Date, number[]]>([
    ["today", sunday, [4]],
    ["week", sunday, [6, 5, 4, 3]],
    ["week", monday, [6, 5]],
    ["month", sunday, [6, 5, 4, 3, 2]],
    ["all", sunday, [6, 5, 4, 3, 2, 1]],
    ["today", monday, [5]],
  ])("%s on %s keeps %j, newest first", (period, now, want) => {
    expect(amounts(period, now)).toEqual(want);
  });

  it("keeps the all-time balance on a filtered row", () => {
    expect(filterTillRows(rows, "today", "", sunday)[0].balance).toBe(10);
  });
});

describe("search", () => {
  const rows = processTillRows([
    row("2024-07-14 10:00:00", "in", 1, { note: "Telefon satışı (Nakit)", phone_label: "Apple iPhone 13", imei: "356789012345678", ref_type: "sale" }),
    row("2024-07-14 11:00:00", "out", 2, { note: "Telefon alışı", phone_label: "Apple iPhone 13", imei: "356789012345678", ref_type: "acquisition" }),
    row("2024-07-14 12:00:00", "out", 3, { note: "[Kira] Temmuz" }),
    row("2024-07-14 13:00:00", "out", 4, { note: null }),
  ]);
  it.each([
    ["90123", [2, 1]],
    ["  IPHONE ", [2, 1]],
    ["kira", [3]],
    ["null", []],
    ["", [4, 3, 2, 1]],
    ["   ", [4, 3, 2, 1]],
    ["İ", []],
  ])("%j finds %j", (needle, want) => {
    expect(filterTillRows(rows, "all", needle, sunday).map((r) => r.amount)).toEqual(want);
  });
});

describe("CSV", () => {
  it("writes the BOM, header, one line per row and a final line feed, byte for byte", () => {
    const rows = processTillRows([
      row("2024-07-14 09:05:00", "in", 150000, { note: "Telefon satışı (Nakit)", phone_label: "Apple iPhone 13", imei: "356789012345678" }),
      row("2024-07-14 10:30:00", "out", 25050, { method: "pos", note: "=HYPERLINK(\"x\");kargo\r\niade" }),
      row("2024-07-14 11:00:00", "out", 300000, { method: "transfer", note: "Kargo; iade\u2028son", phone_label: "+90 Samsung", imei: "@1" }),
      row("2024-07-14 12:00:00", "in", 1, { method: "other", note: "-5 indirim", phone_label: "Telefon #9" }),
    ]);
    const text = buildTillCsv(filterTillRows(rows, "all", "", sunday));
    expect(text).toBe(
      "\uFEFF" +
        "Tarih;İşlem;Ödeme Türü;Tutar;Açıklama;Telefon;IMEI;Bakiye\n" +
        "14 Tem 12:00;Gelir;Diğer;0.01;'-5 indirim;Telefon #9;;-1750.49\n" +
        "14 Tem 11:00;Gider;Havale;-3000.00;Kargo, iade son;'+90 Samsung;'@1;-1750.50\n" +
        "14 Tem 10:30;Gider;POS;-250.50;'=HYPERLINK(\"x\"),kargo  iade;;;1249.50\n" +
        "14 Tem 09:05;Gelir;Nakit;1500.00;Telefon satışı (Nakit);Apple iPhone 13;356789012345678;1500.00\n",
    );
    expect(Array.from(new TextEncoder().encode(text).slice(0, 3))).toEqual([0xef, 0xbb, 0xbf]);
  });

  it.each([
    [0, "0.00"],
    [5, "0.05"],
    [-25050, "-250.50"],
    [123456789, "1234567.89"],
  ])("amount %d is %s", (kurus, text) => {
    expect(csvAmount(kurus)).toBe(text);
  });

  it.each<[TillPeriod, string]>([
    ["today", "Gun_Sonu_Raporu_2024-07-14.csv"],
    ["week", "Haftalik_Kasa_Raporu_2024-07-14.csv"],
    ["month", "Ay_Sonu_Raporu_2024-07-14.csv"],
    ["all", "Kasa_Defteri_2024-07-14.csv"],
  ])("the %s file is %s", (period, name) => {
    expect(tillCsvFileName(period, sunday)).toBe(name);
  });
});

describe("manual entry", () => {
  it.each([
    ["Diğer", "", "[Diğer]"],
    ["Diğer", "   ", "[Diğer]"],
    ["Kira", "  Temmuz kirası ", "[Kira] Temmuz kirası"],
    ["Aksesuar Satışı", "kılıf", "[Aksesuar Satışı] kılıf"],
  ])("%s with %j gives %j", (category, description, note) => {
    expect(manualNote(category, description)).toBe(note);
  });

  it.each([
    ["1.500", 150000],
    ["12,5", 1250],
    ["₺1.500 TL", 150000],
    ["0", 0],
    ["", null],
    ["1,2,3", null],
    ["abc", null],
  ])("the amount field turns %j into %j kuruş", (typed, kurus) => {
    expect(parseMoney(amountInput(typed))).toBe(kurus);
  });
});
