import { dbExecute, dbSelect, dbSelectOne } from "../../shell";
import tillEntriesSql from "@queries/till-entries.sql?raw";
import dayEndSql from "@queries/day-end-totals.sql?raw";
import type { TillEntryRow } from "./till";

export interface DayEndTotals {
  daily_revenue: number | null;
  daily_profit: number | null;
  pos_commission: number | null;
  total_expenses: number | null;
  sales_count: number | null;
  total_stock: number | null;
}

export const tillEntriesQuery = {
  queryKey: ["till-entries-raw"],
  queryFn: () => dbSelect<TillEntryRow>(tillEntriesSql),
} as const;

export const manualEntrySql =
  "INSERT INTO till_entries (direction, method, amount, ref_type, note) VALUES ($1, $2, $3, 'manual', $4)";

export function insertManualEntry(direction: "in" | "out", method: string, amount: number, note: string) {
  return dbExecute(manualEntrySql, [direction, method, amount, note]);
}

export function readDayEndTotals(): Promise<DayEndTotals | null> {
  return dbSelectOne<DayEndTotals>(dayEndSql);
}
