// The time that remains of a warranty, in days, as a text and as a tone.
import { parseDbDate } from "../dates";

export type RemainingTone = "danger" | "warning" | "default";

const DAY_MS = 86_400_000;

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
