import { dbExecute, dbSelect, dbSelectOne } from "../../shell";
import tillRowsSql from "@queries/till-page-rows.sql?raw";
import tillFiguresSql from "@queries/till-page-figures.sql?raw";
import dayEndSql from "@queries/day-end-totals.sql?raw";
import { localDateKey, searchNeedle, tillScreenLimit, weekStartKey, type ProcessedTillRow, type TillPeriod } from "./till";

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

/** A row of the list statement; when nothing is kept, one row of the figures alone, its id null. */
interface ListedRow extends Omit<ProcessedTillRow, "id"> {
  id: number | null;
  kept_count: number;
  cash_balance: number | null;
}

/** A filtered list: its rows newest first and how many the period and search keep in all. */
export interface TillList {
  rows: ProcessedTillRow[];
  count: number;
  /** Kuruş of cash in the till, read with the rows; only a report (limit -1) asks for it. */
  cashBalance: number | null;
}

/**
 * The cancel key of the screen's reads: the database cancels a read still in flight under this key
 * when the next read under it begins, its key having moved on.
 */
export const tillScreenCancelKey = "till-screen";

/** How the screen reads a list: the query's abort signal, and the key that cancels its superseded read. */
export interface ScreenRead {
  signal: AbortSignal;
  cancelKey: string;
}

/**
 * The rows of the period that match the search, newest first, each with its all-time balance,
 * at most `limit` of them (-1: every one, and the cash in the till with them). The database keeps
 * the period, matches the search and computes the balances over the whole book, in one reading.
 * A screen's read that its signal aborts has its answer dropped.
 */
export async function readTillList(
  period: TillPeriod,
  search: string,
  limit: number,
  now: Date = new Date(),
  screen?: ScreenRead,
): Promise<TillList> {
  const values = [period, localDateKey(now), weekStartKey(now), searchNeedle(search), limit];
  const listed = await dbSelect<ListedRow>(tillRowsSql, values, screen?.cancelKey);
  screen?.signal.throwIfAborted();
  const rows = listed.filter((row) => row.id !== null).map(withoutFigures);
  return { rows, count: listed[0]?.kept_count ?? 0, cashBalance: listed[0]?.cash_balance ?? null };
}

function withoutFigures({ kept_count: _count, cash_balance: _cash, ...row }: ListedRow): ProcessedTillRow {
  return row as ProcessedTillRow;
}

/** Waits `ms`, or rejects with the signal's reason as soon as it is aborted. */
function abortableDelay(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(signal.reason);
    const timer = setTimeout(() => {
      signal.removeEventListener("abort", cancel);
      resolve();
    }, ms);
    const cancel = () => {
      clearTimeout(timer);
      reject(signal.reason);
    };
    signal.addEventListener("abort", cancel, { once: true });
  });
}

/** The screen's reads in flight, each settled either way once it ends. */
const screenReadsInFlight = new Set<Promise<unknown>>();

/**
 * How many of the screen's reads may be in flight at once. The database cancels a superseded read
 * when the next read under its cancel key begins, so its answer ("interrupted") is on its way by
 * then; keys that come faster than those answers still do not pile up more reads.
 */
const MAX_SCREEN_READS_IN_FLIGHT = 2;

/**
 * The debounce of a search text: how long it must stay unchanged before it is read, and the
 * longest its read then waits while too many reads are in flight.
 */
export interface SearchDebounce {
  debounceMs: number;
  maxDelayMs: number;
}

/**
 * The rows the screen draws: the newest of the filtered list, and how long the whole list is. A
 * search text is read once it has stayed unchanged `debounce.debounceMs` and fewer than
 * MAX_SCREEN_READS_IN_FLIGHT of the screen's reads are in flight, or once `debounce.maxDelayMs` has
 * passed in any case; the unsearched list at once.
 */
export function tillScreenQuery(period: TillPeriod, search: string, debounce?: SearchDebounce, now: Date = new Date()) {
  const needle = searchNeedle(search);
  return {
    queryKey: [tillQueryKey, "screen", period, needle, localDateKey(now)],
    // Every key makes a query of its own, so the next key supersedes this one at once: the query
    // aborts its signal, a debounce in progress ends without a read, and the answer of a read in
    // flight is dropped when it comes. The database cancels such a read once the next read of the
    // screen begins.
    queryFn: async ({ signal }: { signal: AbortSignal }) => {
      if (needle !== "" && debounce !== undefined) {
        await abortableDelay(debounce.debounceMs, signal);
        // Ends at the longest delay, or at once when the read is superseded, which is told below.
        let maxDelayPassed = false;
        const maxDelay = abortableDelay(debounce.maxDelayMs - debounce.debounceMs, signal).then(
          () => void (maxDelayPassed = true),
          () => void (maxDelayPassed = true),
        );
        while (!maxDelayPassed && screenReadsInFlight.size >= MAX_SCREEN_READS_IN_FLIGHT) {
          await Promise.race([maxDelay, ...screenReadsInFlight]);
        }
        signal.throwIfAborted();
      }
      const read = readTillList(period, search, tillScreenLimit, now, { signal, cancelKey: tillScreenCancelKey });
      const inFlight = read.catch(() => undefined).finally(() => screenReadsInFlight.delete(inFlight));
      screenReadsInFlight.add(inFlight);
      return read;
    },
  } as const;
}

export const manualEntrySql = "INSERT INTO till_entries (direction, method, amount, ref_type, note) VALUES ($1, $2, $3, 'manual', $4)";

export function insertManualEntry(direction: "in" | "out", method: string, amount: number, note: string) {
  return dbExecute(manualEntrySql, [direction, method, amount, note]);
}

export function readDayEndTotals(): Promise<DayEndTotals | null> {
  return dbSelectOne<DayEndTotals>(dayEndSql);
}
