// The archive of closed months: one frozen row per month, written once after the month has ended
// and never recomputed, and tombstones for the months the user deleted, which are never written
// again. Every statement runs and commits by itself through the SQL bridge.
import { dbExecute, dbSelect } from "../../shell";
import candidateMonthsSql from "./sql/candidate-months.sql?raw";
import monthsTotalsSql from "./sql/months-totals.sql?raw";
import monthsTopBrandSql from "./sql/months-top-brand.sql?raw";
import insertArchiveRowSql from "./sql/insert-archive-row.sql?raw";

// The job's statements are files of their own so the native tests run the very same texts.
export { candidateMonthsSql, monthsTotalsSql, monthsTopBrandSql, insertArchiveRowSql };

/** The six figures of a month, or summed over a year. */
export interface YearTotals {
  total_purchases: number;
  total_sales: number;
  total_profit: number;
  total_expenses: number;
  phones_sold: number;
  phones_bought: number;
}

export interface ArchiveRow extends YearTotals {
  id: number;
  year: number;
  month: number;
  top_brand: string | null;
  top_brand_profit: number | null;
  generated_at: string;
}

export const monthNames = [
  "Ocak",
  "Şubat",
  "Mart",
  "Nisan",
  "Mayıs",
  "Haziran",
  "Temmuz",
  "Ağustos",
  "Eylül",
  "Ekim",
  "Kasım",
  "Aralık",
] as const;

/** "2025-03" for March 2025. */
export function monthKey(year: number, month: number): string {
  return `${year}-${String(month).padStart(2, "0")}`;
}

interface MonthTotals extends YearTotals {
  month_key: string;
}

interface MonthTopBrand {
  month_key: string;
  brand: string;
  profit: number | null;
}

/**
 * Archives every closed month that has live records and is neither archived nor deleted. The
 * figures of all those months are read together, one grouped pass over each source, so a shop of
 * many years is scanned once rather than once per waiting month; each month is then inserted by
 * itself.
 */
export async function archiveClosedMonths(): Promise<void> {
  const candidates = await dbSelect<{ year: number; month: number }>(candidateMonthsSql);
  if (candidates.length === 0) return;
  const keys = JSON.stringify(candidates.map(({ year, month }) => monthKey(year, month)));
  const [totals, tops] = await Promise.all([
    dbSelect<MonthTotals>(monthsTotalsSql, [keys]),
    dbSelect<MonthTopBrand>(monthsTopBrandSql, [keys]),
  ]);
  const totalsOf = new Map(totals.map((row) => [row.month_key, row]));
  const topOf = new Map(tops.map((row) => [row.month_key, row]));
  for (const { year, month } of candidates) {
    const key = monthKey(year, month);
    const figures = totalsOf.get(key);
    const top = topOf.get(key);
    await dbExecute(insertArchiveRowSql, [
      year,
      month,
      figures?.total_purchases ?? 0,
      figures?.total_sales ?? 0,
      figures?.total_profit ?? 0,
      figures?.total_expenses ?? 0,
      figures?.phones_sold ?? 0,
      figures?.phones_bought ?? 0,
      top?.brand ?? null,
      top?.profit ?? null,
    ]);
  }
}

export const archiveRowsSql = "SELECT * FROM report_archive ORDER BY year DESC, month DESC";

/** The list behind "history-reports": the job first, then every archived month, newest first. */
export async function loadArchive(): Promise<ArchiveRow[]> {
  await archiveClosedMonths();
  return dbSelect<ArchiveRow>(archiveRowsSql);
}

export const monthDailyProfitSql = `SELECT date(sale_date) AS d, SUM(net_profit) AS profit
FROM v_phone_profit
WHERE strftime('%Y-%m', sale_date) = ?
GROUP BY d
ORDER BY d`;

export const monthEventsSql = `SELECT t.*, COALESCE(b.name || ' ' || p.model, 'Telefon #' || t.phone_id) AS label
FROM v_phone_timeline t
JOIN phones p ON p.id = t.phone_id
LEFT JOIN brands b ON b.id = p.brand_id
WHERE strftime('%Y-%m', t.date) = ?
ORDER BY t.date DESC`;

export type DeleteTarget = { kind: "month"; year: number; month: number } | { kind: "year"; year: number } | { kind: "all" };

export function deleteTargetLabel(target: DeleteTarget): string {
  switch (target.kind) {
    case "month":
      return `${monthNames[target.month - 1]} ${target.year}`;
    case "year":
      return `${target.year} yılının tamamı`;
    case "all":
      return "Tüm geçmiş raporlar";
  }
}

/** The final button is live only for "SİL" with a capital dotted İ, whatever blanks surround it. */
export function confirmsDeletion(typed: string): boolean {
  return typed.trim().toUpperCase() === "SİL";
}

function targetFilter(target: DeleteTarget): { where: string; values: number[] } {
  switch (target.kind) {
    case "month":
      return { where: "year = ? AND month = ?", values: [target.year, target.month] };
    case "year":
      return { where: "year = ?", values: [target.year] };
    case "all":
      return { where: "1", values: [] };
  }
}

/**
 * Removes the target's archive rows for good. The tombstones go in first and only tombstoned rows
 * are deleted, so an interruption between the two statements leaves at worst a row that the next
 * try removes, never a deleted month without its tombstone that the job would bring back.
 */
export async function deleteArchived(target: DeleteTarget): Promise<void> {
  const { where, values } = targetFilter(target);
  await dbExecute(
    `INSERT OR IGNORE INTO report_archive_deleted (year, month) SELECT year, month FROM report_archive WHERE ${where}`,
    values,
  );
  await dbExecute(
    `DELETE FROM report_archive WHERE ${where} AND EXISTS (SELECT 1 FROM report_archive_deleted d
       WHERE d.year = report_archive.year AND d.month = report_archive.month)`,
    values,
  );
}

export interface DailyProfitRow {
  d: string;
  profit: number | null;
}

/** Days 1–7 are week 1, 8–14 week 2, … 29–31 week 5; only weeks with a sale, in order. */
export function weeklyProfit(days: readonly DailyProfitRow[]): { week: number; profit: number }[] {
  const weeks = new Map<number, number>();
  for (const day of days) {
    const week = Math.ceil(Number(day.d.slice(8, 10)) / 7);
    weeks.set(week, (weeks.get(week) ?? 0) + (day.profit ?? 0));
  }
  return [...weeks.entries()].sort((a, b) => a[0] - b[0]).map(([week, profit]) => ({ week, profit }));
}

export function yearTotals(rows: readonly ArchiveRow[]): YearTotals {
  const t: YearTotals = { total_purchases: 0, total_sales: 0, total_profit: 0, total_expenses: 0, phones_sold: 0, phones_bought: 0 };
  for (const r of rows) {
    t.total_purchases += r.total_purchases;
    t.total_sales += r.total_sales;
    t.total_profit += r.total_profit;
    t.total_expenses += r.total_expenses;
    t.phones_sold += r.phones_sold;
    t.phones_bought += r.phones_bought;
  }
  return t;
}

/** The distinct years of the rows, newest first. */
export function archiveYears(rows: readonly ArchiveRow[]): number[] {
  return [...new Set(rows.map((r) => r.year))].sort((a, b) => b - a);
}
