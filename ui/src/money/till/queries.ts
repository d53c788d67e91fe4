import { dbExecute, dbSelect, dbSelectOne } from "../../shell";
import tillRowsSql from "@queries/till-page-rows.sql?raw";
import tillFiguresSql from "@queries/till-page-figures.sql?raw";
import dayEndSql from "@queries/day-end-totals.sql?raw";
import {
  localDateKey,
  matchesTillSearch,
  searchNeedle,
  searchProbe,
  tillScreenLimit,
  weekStartKey,
  type ProcessedTillRow,
  type TillPeriod,
} from "./till";

export interface DayEndTotals {
  daily_revenue: number | null;
  daily_profit: number | null;
  pos_commission: number | null;
  total_expenses: number | null;
  sales_count: number | null;
  total_stock: number | null;
}

/** Every query of the till lives under this key, so one invalidation refreshes them all. */
export const tillQueryKey = "till-entries-raw";

interface FigureRow {
  cash_balance: number;
  today_income: number;
  today_expense: number;
  month_income: number;
  month_expense: number;
}

export interface TillKpis {
  cashBalance: number;
  todayIncome: number;
  todayExpense: number;
  monthIncome: number;
  monthExpense: number;
}

/** The five figures over every row, whatever the filter shows; the database sums them in one pass. */
export function tillFiguresQuery(now: Date = new Date()) {
  const today = localDateKey(now);
  return {
    queryKey: [tillQueryKey, "figures", today],
    queryFn: async (): Promise<TillKpis> => {
      const row = await dbSelectOne<FigureRow>(tillFiguresSql, [today]);
      return {
        cashBalance: row?.cash_balance ?? 0,
        todayIncome: row?.today_income ?? 0,
        todayExpense: row?.today_expense ?? 0,
        monthIncome: row?.month_income ?? 0,
        monthExpense: row?.month_expense ?? 0,
      };
    },
  } as const;
}

interface ListedRow extends ProcessedTillRow {
  kept_count: number;
}

/** A filtered list: its rows newest first and how many the period and search keep in all. */
export interface TillList {
  rows: ProcessedTillRow[];
  count: number;
}

/**
 * The rows of the period that match the search, newest first, each with its all-time balance,
 * at most `limit` of them (-1: every one). The database keeps the period and computes the balances
 * over the whole book. A search is narrowed there to the rows that hold the search's longest run of
 * plain (ASCII) characters, a wider set than the match, because the database lower-cases those
 * characters only; the exact match, case ignored as the standard lower-casing does, is decided here.
 */
export async function readTillList(period: TillPeriod, search: string, limit: number, now: Date = new Date()): Promise<TillList> {
  const needle = searchNeedle(search);
  const probe = needle === "" ? "" : searchProbe(needle);
  const values = [period, localDateKey(now), weekStartKey(now), probe, needle === "" ? limit : -1];
  const listed = await dbSelect<ListedRow>(tillRowsSql, values);
  if (needle === "") return { rows: listed.map(withoutCount), count: listed.length === 0 ? 0 : listed[0].kept_count };
  const found = listed.filter((row) => matchesTillSearch(row, needle)).map(withoutCount);
  return { rows: limit < 0 ? found : found.slice(0, limit), count: found.length };
}

function withoutCount({ kept_count: _count, ...row }: ListedRow): ProcessedTillRow {
  return row;
}

/** The rows the screen draws: the newest of the filtered list, and how long the whole list is. */
export function tillScreenQuery(period: TillPeriod, search: string, now: Date = new Date()) {
  return {
    queryKey: [tillQueryKey, "screen", period, searchNeedle(search), localDateKey(now)],
    queryFn: () => readTillList(period, search, tillScreenLimit, now),
  } as const;
}

export const manualEntrySql =
  "INSERT INTO till_entries (direction, method, amount, ref_type, note) VALUES ($1, $2, $3, 'manual', $4)";

export function insertManualEntry(direction: "in" | "out", method: string, amount: number, note: string) {
  return dbExecute(manualEntrySql, [direction, method, amount, note]);
}

export function readDayEndTotals(): Promise<DayEndTotals | null> {
  return dbSelectOne<DayEndTotals>(dayEndSql);
}
