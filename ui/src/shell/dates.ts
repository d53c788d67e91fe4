// Dates arrive from the database as local-time texts ("YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD"). They are
// split into their components here instead of going through `new Date(text)`, which engines read
// differently (a bare date becomes UTC midnight, and the blank-separated form may not parse at all).

export const shortMonthNames = ["Oca", "Şub", "Mar", "Nis", "May", "Haz", "Tem", "Ağu", "Eyl", "Eki", "Kas", "Ara"] as const;

/** A moment as the user's wall clock shows it. `month` is 1 to 12. */
export interface LocalDateTime {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
}

const LOCAL_FORM = /^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?$/;
const ZONED_FORM = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:\d{2})$/i;

function validCalendar(t: LocalDateTime): boolean {
  const daysInMonth = new Date(t.year, t.month, 0).getDate();
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= daysInMonth && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

/**
 * Reads a database date text, a date alone (that local calendar day, at midnight), or an ISO time
 * stamp with a zone (that instant, on the local clock). Null for anything else.
 */
export function parseDbDate(text: string | null | undefined): LocalDateTime | null {
  if (!text) return null;
  const value = text.trim();
  const local = LOCAL_FORM.exec(value);
  if (local) {
    const t: LocalDateTime = {
      year: Number(local[1]),
      month: Number(local[2]),
      day: Number(local[3]),
      hour: Number(local[4] ?? 0),
      minute: Number(local[5] ?? 0),
      second: Number(local[6] ?? 0),
    };
    return validCalendar(t) ? t : null;
  }
  if (ZONED_FORM.test(value)) {
    const instant = new Date(value);
    if (Number.isNaN(instant.getTime())) return null;
    return {
      year: instant.getFullYear(),
      month: instant.getMonth() + 1,
      day: instant.getDate(),
      hour: instant.getHours(),
      minute: instant.getMinutes(),
      second: instant.getSeconds(),
    };
  }
  return null;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "03 May 2024". Empty input gives "—"; a text that is no date is shown as it is. */
export function formatDate(text: string | null | undefined): string {
  if (!text) return "—";
  const t = parseDbDate(text);
  if (!t) return text;
  return `${two(t.day)} ${shortMonthNames[t.month - 1]} ${t.year}`;
}

/** "03 May 14:22" (no year). Empty input gives "—"; a text that is no date is shown as it is. */
export function formatDateTime(text: string | null | undefined): string {
  if (!text) return "—";
  const t = parseDbDate(text);
  if (!t) return text;
  return `${two(t.day)} ${shortMonthNames[t.month - 1]} ${two(t.hour)}:${two(t.minute)}`;
}
