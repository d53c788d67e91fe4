// Money in the interface is an integer count of kuruş. Formatting works on the integer itself, so
// every safe amount prints exactly, with no floating-point division on the way.

const MASK = "********";

/** "1234567" → "1.234.567": the Turkish thousands point over a string of digits. */
export function groupThousands(digits: string): string {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, ".");
}

/** Whole liras: "₺1.234", "-₺500". Takes a non-negative kuruş count that is a multiple of 100. */
function moneyFormatWhole(kurus: number): string {
  return "₺" + groupThousands(String(kurus / 100));
}

/** Liras with exactly two decimals: "₺1.234,50", "₺0,05". Takes a non-negative kuruş count. */
function moneyFormatCents(kurus: number): string {
  const rest = kurus % 100;
  const lira = (kurus - rest) / 100;
  return "₺" + groupThousands(String(lira)) + "," + String(rest).padStart(2, "0");
}

/**
 * An amount in kuruş as the Turkish lira format: "₺" before the number, "." between thousands,
 * "," before the decimals; whole liras without decimals, anything else with two; a minus sign
 * before "₺" for a negative amount. Null or absent gives "—".
 */
export function formatMoney(kurus: number | null | undefined): string {
  if (kurus === null || kurus === undefined || !Number.isFinite(kurus)) return "—";
  const whole = Math.round(kurus);
  const sign = whole < 0 ? "-" : "";
  const size = Math.abs(whole);
  return sign + (size % 100 === 0 ? moneyFormatWhole(size) : moneyFormatCents(size));
}

/** "********" while `privacy` is on, whatever the amount; otherwise `formatMoney`. */
export function formatMoneyMasked(kurus: number | null | undefined, privacy: boolean): string {
  return privacy ? MASK : formatMoney(kurus);
}

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

/**
 * Reads a typed amount into kuruş, or null. The dot is always a thousands separator and the first
 * comma the decimal point; negative, unreadable, and amounts too large to be an exact integer give
 * null, so a pasted huge number can never reach an INTEGER money column as a REAL. Zero is 0.
 */
export function parseMoney(text: string): number | null {
  const cleaned = text.trim().replace(/[₺\s]/g, "").replace(/\./g, "").replace(",", ".");
  if (cleaned === "" || !DECIMAL.test(cleaned)) return null;
  const value = Number(cleaned);
  if (!Number.isFinite(value) || value < 0) return null;
  const kurus = Math.floor(value * 100 + 0.5);
  if (!Number.isSafeInteger(kurus)) return null;
  return kurus === 0 ? 0 : kurus;
}

/**
 * An amount in kuruş as the text an edit field starts with: liras without thousands points, and a
 * comma before the kuruş only when there are any, always with both kuruş digits as money is
 * written, so that `parseMoney` reads the text back as exactly the same amount:
 * 1250000 → "12500", 1250050 → "12500,50", 12305 → "123,05". Null gives "".
 */
export function kurusToInput(kurus: number | null | undefined): string {
  if (kurus === null || kurus === undefined || !Number.isFinite(kurus)) return "";
  const whole = Math.round(kurus);
  const sign = whole < 0 ? "-" : "";
  const size = Math.abs(whole);
  const rest = size % 100;
  const lira = String((size - rest) / 100);
  return sign + (rest === 0 ? lira : `${lira},${String(rest).padStart(2, "0")}`);
}
