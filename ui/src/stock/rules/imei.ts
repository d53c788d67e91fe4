// IMEI checks of the forms. "333" stands for a phone whose IMEI the shop does not know; it is saved
// and looked up like any real IMEI, and the backend does no Luhn check of its own.

export type ImeiState = "empty" | "partial" | "invalid" | "valid";

export const specialImeiValue = "333";

const DIGITS = /^[0-9]+$/;

/** True when the text is one or more of the characters 0–9 and nothing else. */
export function isDigits(text: string): boolean {
  return DIGITS.test(text);
}

/** True when the text is exactly 15 digits whose last digit is the Luhn check digit of the rest. */
export function luhnValid(text: string): boolean {
  if (text.length !== 15 || !isDigits(text)) return false;
  let sum = 0;
  for (let position = 0; position < 15; position += 1) {
    let value = text.charCodeAt(position) - 48;
    if (position % 2 === 1) {
      value *= 2;
      if (value > 9) value -= 9;
    }
    sum += value;
  }
  return sum % 10 === 0;
}

/** Where a typed IMEI stands; forms save only "valid" or "empty". The text is not trimmed. */
export function imeiState(text: string | null | undefined): ImeiState {
  if (!text) return "empty";
  if (text === specialImeiValue) return "valid";
  if (!isDigits(text)) return "invalid";
  if (text.length < 15) return "partial";
  if (text.length > 15) return "invalid";
  return luhnValid(text) ? "valid" : "invalid";
}
