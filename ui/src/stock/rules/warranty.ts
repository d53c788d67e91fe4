// Warranty periods typed as "months.days" and the texts of the time that remains.
import { parseDbDate } from "../../shell";
import type { RemainingTone } from "./grades";

export interface WarrantyDuration {
  months: number;
  days: number;
}

const SHORTHAND = /^(\d{1,2})(?:\.(\d{1,2}))?$/;
const DAY_MS = 86_400_000;

/**
 * Reads "ay.gün": one or two digits of months, optionally a dot (or the first comma) and one or two
 * digits of days. The part after the dot counts days, so "1.5" is one month and five days. More than
 * 30 days, or nothing at all, gives null.
 */
export function parseWarrantyDuration(text: string): WarrantyDuration | null {
  const match = SHORTHAND.exec(text.trim().replace(",", "."));
  if (!match) return null;
  const months = Number(match[1]);
  const days = match[2] === undefined ? 0 : Number(match[2]);
  if (days > 30 || (months === 0 && days === 0)) return null;
  return { months, days };
}

function pad2(value: number): string {
  return String(value).padStart(2, "0");
}

/**
 * Today plus the duration, as YYYY-MM-DD on the local calendar. Months keep the day of the month and
 * an impossible day rolls forward (31 January + 1 month = 3 March, 2 March in a leap year). Noon is
 * used so that no daylight-saving shift can move the result across midnight.
 */
export function warrantyEndDate(duration: WarrantyDuration): string {
  const now = new Date();
  const end = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 12, 0, 0);
  end.setMonth(end.getMonth() + duration.months);
  end.setDate(end.getDate() + duration.days);
  return `${end.getFullYear()}-${pad2(end.getMonth() + 1)}-${pad2(end.getDate())}`;
}

/**
 * Whole days until the end (23:59:59 local) of the given date, rounded up: today is 1, tomorrow 2,
 * yesterday 0. A text that is no date counts as ended (0), so it never shows a running warranty.
 */
export function daysLeft(date: string): number {
  const day = parseDbDate(date);
  if (!day) return 0;
  const end = new Date(day.year, day.month - 1, day.day, 23, 59, 59);
  // "+ 0" turns the -0 of a just-ended day into 0.
  return Math.ceil((end.getTime() - Date.now()) / DAY_MS) + 0;
}

/** Remaining days as "Bitti", "{d} Gün", "{m} Ay" or "{m} Ay {d} Gün", a month being 30 days. */
export function remainingLabel(days: number): string {
  if (days <= 0) return "Bitti";
  const months = Math.floor(days / 30);
  const rest = days % 30;
  if (months === 0) return `${rest} Gün`;
  if (rest === 0) return `${months} Ay`;
  return `${months} Ay ${rest} Gün`;
}

/** Under a week is "danger", under a month "warning". */
export function remainingTone(days: number): RemainingTone {
  if (days < 7) return "danger";
  if (days < 30) return "warning";
  return "default";
}
