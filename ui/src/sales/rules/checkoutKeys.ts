// The checkout's window keys: Enter saves, Escape steps back, Ctrl+F jumps to the stock search. The
// window hears every key press, including those meant for a dialog, the palette or the phone card
// on top of the checkout, and the Enter a barcode scanner types after an IMEI; none of those may
// record a sale or move the checkout.
export type CheckoutKey = "save" | "escape" | "focusSearch";

export interface CheckoutKeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  defaultPrevented: boolean;
  /** The focus is inside a dialog or the palette. */
  inDialog: boolean;
  /** The focus is a multi-line text area. */
  inTextArea: boolean;
}

export interface CheckoutOverlays {
  quickPurchaseOpen: boolean;
  phoneDrawerOpen: boolean;
  paletteOpen: boolean;
  /** Digits arrived outside any field just before: a scan, whose Enter is not meant for the checkout. */
  scanJustTyped: boolean;
}

export function checkoutKey(press: CheckoutKeyPress, overlays: CheckoutOverlays): CheckoutKey | null {
  if (press.defaultPrevented || press.inDialog) return null;
  if (overlays.quickPurchaseOpen || overlays.phoneDrawerOpen || overlays.paletteOpen) return null;
  if (press.key === "Escape") return "escape";
  if (press.ctrlKey && (press.key === "f" || press.key === "F")) return "focusSearch";
  if (press.key === "Enter") {
    if (press.shiftKey || press.ctrlKey || press.altKey || press.inTextArea || overlays.scanJustTyped) return null;
    return "save";
  }
  return null;
}

/**
 * Remembers when the last digit was typed outside a field, the way the frame's barcode capture
 * sees a scan. An Enter within the capture's gap of such a digit ends a scan.
 */
export class ScanTail {
  private lastDigitAt = Number.NEGATIVE_INFINITY;

  constructor(private readonly gapMs: number) {}

  /** Feeds one key press; answers whether it is an Enter that ends a scan. */
  feed(key: string, inEditable: boolean, now: number): boolean {
    if (key.length === 1 && key >= "0" && key <= "9") {
      if (!inEditable) this.lastDigitAt = now;
      return false;
    }
    const endsScan = key === "Enter" && now - this.lastDigitAt <= this.gapMs;
    this.lastDigitAt = Number.NEGATIVE_INFINITY;
    return endsScan;
  }
}
