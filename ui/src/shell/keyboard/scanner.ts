// A barcode scanner types an IMEI's fifteen digits as fast key presses. The wedge collects digits
// typed outside text fields, each within 400 ms of the one before, and yields the IMEI at fifteen.

export const SCAN_GAP_MS = 400;
export const IMEI_LENGTH = 15;

/** A key press as the capture sees it. */
export interface ScanKey {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  /** The focus is in a text input, a text area or an editable element. */
  inEditable: boolean;
}

const isDigit = (key: string) => key.length === 1 && key >= "0" && key <= "9";

export class ScannerWedge {
  private buffer = "";
  private lastDigitAt = 0;

  /** The digits collected so far. */
  get pending(): string {
    return this.buffer;
  }

  /**
   * Feeds one key press at time `now` (ms). Answers the IMEI when this digit completes fifteen,
   * else null. Any key that is not a single digit empties the buffer; a digit typed in a field or
   * with Control or Alt leaves it as it is.
   */
  feed(press: ScanKey, now: number): string | null {
    if (!isDigit(press.key)) {
      this.buffer = "";
      return null;
    }
    if (press.inEditable || press.ctrlKey || press.altKey) return null;
    if (now - this.lastDigitAt > SCAN_GAP_MS) this.buffer = "";
    this.lastDigitAt = now;
    this.buffer += press.key;
    if (this.buffer.length < IMEI_LENGTH) return null;
    const imei = this.buffer;
    this.buffer = "";
    return imei;
  }
}

const TEXT_INPUT_TYPES = new Set([
  "",
  "text",
  "search",
  "tel",
  "url",
  "email",
  "password",
  "number",
  "date",
  "datetime-local",
  "month",
  "time",
  "week",
]);

/** Whether the element takes typed text: a text input, a text area or an editable element. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has(target.type.toLowerCase());
  // Some engines leave isContentEditable out; the attribute tells the same.
  return target.isContentEditable || target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}
