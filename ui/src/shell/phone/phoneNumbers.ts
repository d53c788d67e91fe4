// Turkish telephone numbers. Commands receive numbers only in the normalised form.

/**
 * Digits only; a 12-digit "90…" loses its country code, a 10-digit "5…" gains its leading 0, and the
 * result is cut to 11 digits.
 */
export function normalizePhoneNumber(text: string): string {
  let digits = text.replace(/[^0-9]/g, "");
  if (digits.length === 12 && digits.startsWith("90")) digits = digits.slice(2);
  if (digits.length === 10 && digits.startsWith("5")) digits = "0" + digits;
  return digits.slice(0, 11);
}

function isDomesticNumber(normalised: string): boolean {
  return normalised.length === 11 && normalised.startsWith("0");
}

/** "0XXX XXX XX XX" for a domestic number; anything else exactly as it was typed. */
export function formatPhoneNumber(text: string | null | undefined): string {
  if (!text) return "";
  const n = normalizePhoneNumber(text);
  if (!isDomesticNumber(n)) return text;
  return `${n.slice(0, 4)} ${n.slice(4, 7)} ${n.slice(7, 9)} ${n.slice(9, 11)}`;
}

/** The 12-digit international form ("90" + 10 digits) for a link, or null when there is none. */
export function whatsAppNumber(text: string | null | undefined): string | null {
  if (!text) return null;
  const n = normalizePhoneNumber(text);
  return isDomesticNumber(n) ? "90" + n.slice(1) : null;
}
