// Warranty periods typed as "months.days" and the date they end on.

export interface WarrantyDuration {
  months: number;
  days: number;
}

const SHORTHAND = /^(\d{1,2})(?:\.(\d{1,2}))?$/;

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
