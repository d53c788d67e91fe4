// The till's rules that the page applies itself: labels, dates, the search text, the print totals
// and the CSV text. The database keeps the periods, matches the search and computes the balances.
import { formatDateTime } from "../../shell";

export interface TillEntryRow {
  id: number;
  date: string;
  direction: "in" | "out" | string;
  method: string;
  amount: number;
  note: string | null;
  ref_type: string | null;
  ref_id: number | null;
  phone_label: string | null;
  imei: string | null;
}

export interface ProcessedTillRow extends TillEntryRow {
  /** Kuruş: the sum of every row up to and including this one, all methods. */
  balance: number;
}

export type TillPeriod = "today" | "week" | "month" | "all";

export const tillPeriods: readonly { key: TillPeriod; label: string }[] = [
  { key: "today", label: "Bugün" },
  { key: "week", label: "Bu Hafta" },
  { key: "month", label: "Bu Ay" },
  { key: "all", label: "Tümü" },
];

export const tillReportTitles: Record<TillPeriod, string> = {
  today: "Gün Sonu Raporu (Bugün)",
  week: "Haftalık Kasa Raporu (Bu Hafta)",
  month: "Ay Sonu Raporu (Bu Ay)",
  all: "Tüm Kasa Raporu (Kasa Defteri)",
};

export const tillCsvBaseNames: Record<TillPeriod, string> = {
  today: "Gun_Sonu_Raporu",
  week: "Haftalik_Kasa_Raporu",
  month: "Ay_Sonu_Raporu",
  all: "Kasa_Defteri",
};

export const tillCategories = ["Kargo", "Elektrik", "Kira", "Aksesuar Satışı", "Diğer"] as const;

export const manualMethodOptions: readonly { key: "cash" | "pos" | "transfer"; label: string }[] = [
  { key: "cash", label: "Nakit" },
  { key: "pos", label: "POS" },
  { key: "transfer", label: "Havale" },
];

/** Rows the screen draws at most; exports and printing take the whole list. */
export const tillScreenLimit = 500;

export function tillMethodLabel(method: string | null | undefined): string {
  switch (method) {
    case "cash":
      return "Nakit";
    case "pos":
      return "POS";
    case "transfer":
      return "Havale";
    default:
      return "Diğer";
  }
}

const two = (n: number) => String(n).padStart(2, "0");

/** The local calendar date of a moment as YYYY-MM-DD. */
export function localDateKey(moment: Date = new Date()): string {
  return `${moment.getFullYear()}-${two(moment.getMonth() + 1)}-${two(moment.getDate())}`;
}

/** The Monday that began the moment's week; a Sunday belongs to the week of six days before. */
export function weekStartKey(moment: Date = new Date()): string {
  const weekday = moment.getDay() === 0 ? 7 : moment.getDay();
  return localDateKey(new Date(moment.getFullYear(), moment.getMonth(), moment.getDate() - (weekday - 1)));
}

/**
 * The search text as the list compares it: trimmed and lower-cased; empty means no search. The
 * database finds it in each field lower-cased by the same standard rule (lower_contains).
 */
export function searchNeedle(search: string): string {
  return search.trim().toLowerCase();
}

export interface PeriodTotals {
  income: number;
  expense: number;
  count: number;
}

export function periodTotals(rows: readonly TillEntryRow[]): PeriodTotals {
  let income = 0;
  let expense = 0;
  for (const row of rows) {
    if (row.direction === "in") income += row.amount;
    else expense += row.amount;
  }
  return { income, expense, count: rows.length };
}

/** The note of a manual row: the category in brackets, then the trimmed description if any. */
export function manualNote(category: string, description: string): string {
  const text = description.trim();
  return text === "" ? `[${category}]` : `[${category}] ${text}`;
}

/** Keeps digits, "." and "," only, as the amount field takes them. */
export function amountInput(text: string): string {
  return text.replace(/[^\d.,]/g, "");
}

/** Kuruş as lira with two decimals and a point, no grouping: -250.50. */
export function csvAmount(kurus: number): string {
  const sign = kurus < 0 ? "-" : "";
  const size = Math.abs(kurus);
  return `${sign}${Math.floor(size / 100)}.${two(size % 100)}`;
}

const LINE_BREAKS = /[\r\n\u2028\u2029]/g;
const FORMULA_START = /^[=+\-@]/;

/**
 * A free-text field as one CSV cell: a line break would split the row and ";" the cells, and a
 * cell a spreadsheet would read as a formula is led by an apostrophe so it stays text.
 */
export function csvText(value: string | null | undefined): string {
  const flat = (value ?? "").replace(LINE_BREAKS, " ").replace(/;/g, ",");
  return FORMULA_START.test(flat) ? "'" + flat : flat;
}

export const TILL_CSV_HEADER = "Tarih;İşlem;Ödeme Türü;Tutar;Açıklama;Telefon;IMEI;Bakiye";

/** The whole filtered list as the shop's CSV text, byte-order mark first, one line feed per line. */
export function buildTillCsv(rows: readonly ProcessedTillRow[]): string {
  const lines = [TILL_CSV_HEADER];
  for (const row of rows) {
    const out = row.direction !== "in";
    lines.push(
      [
        formatDateTime(row.date),
        out ? "Gider" : "Gelir",
        tillMethodLabel(row.method),
        csvAmount(out ? -row.amount : row.amount),
        csvText(row.note),
        csvText(row.phone_label),
        csvText(row.imei),
        csvAmount(row.balance),
      ].join(";"),
    );
  }
  return "\uFEFF" + lines.join("\n") + "\n";
}

export function tillCsvFileName(period: TillPeriod, now: Date = new Date()): string {
  return `${tillCsvBaseNames[period]}_${localDateKey(now)}.csv`;
}

/** A moment as the database writes local time: YYYY-MM-DD HH:MM:SS. */
export function localTimeText(moment: Date = new Date()): string {
  return `${localDateKey(moment)} ${two(moment.getHours())}:${two(moment.getMinutes())}:${two(moment.getSeconds())}`;
}
