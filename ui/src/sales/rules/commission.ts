// The bank commission of a POS sale: typed as a percent (kept in hundredths of a percent) or as a
// fixed amount (kept in kuruş).
import { parseMoney } from "../../shell";

export type CommissionMode = "percent" | "fixed";

/** The unit sign shown beside the commission field. */
export const commissionModeSigns: Readonly<Record<CommissionMode, string>> = { percent: "%", fixed: "₺" };

const PERCENT_NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)$/;

/**
 * The typed commission as the integer the sale sends: hundredths of a percent ("2,39" → 239) or
 * kuruş. Blank, unreadable and negative texts give 0. A percent too large to be an exact integer is
 * sent as the largest one, so the sale refuses it with its own message.
 */
export function parseCommission(mode: CommissionMode, text: string): number {
  if (text.trim() === "") return 0;
  if (mode === "fixed") return parseMoney(text) ?? 0;
  // The whole text must be the number: "1,5,0" is refused, not read as its prefix 1.5.
  const decimal = text.trim().replace(",", ".");
  if (!PERCENT_NUMBER.test(decimal)) return 0;
  const number = Number(decimal);
  if (!Number.isFinite(number) || number < 0) return 0;
  const hundredths = Math.round(number * 100);
  return Number.isSafeInteger(hundredths) ? hundredths : Number.MAX_SAFE_INTEGER;
}

/**
 * The commission in kuruş for the preview: a percent of the price rounded to the nearest kuruş, or
 * the fixed amount. The sale itself truncates the percent, so the preview may show 1 kuruş more.
 */
export function commissionAmount(mode: CommissionMode, value: number, price: number): number {
  return mode === "percent" ? Math.round((price * value) / 10000) : value;
}
