// The interface's PDF documents (the sale receipt, the day-end report) are one portrait A5 page each,
// written with the standard Helvetica fonts and saved through the native save dialog. Those fonts
// carry WinAnsi glyphs only: the writer would switch a whole line to two-byte codes at the first
// character outside that set and print garbage, so every text goes through `pdfText` first.
import { jsPDF } from "jspdf";

import { dialogSave, invoke } from "../bridge";
import { kurusToInput, groupThousands } from "./money";

/** The title printed at the top of every document. */
export const pdfTitle = "KIVO ZADUVA";

/** The Turkish letters the documents write without their marks. */
export const turkishFoldMap: Readonly<Record<string, string>> = {
  ş: "s", Ş: "S", ı: "i", İ: "I", ğ: "g", Ğ: "G",
  ü: "u", Ü: "U", ö: "o", Ö: "O", ç: "c", Ç: "C",
};

const TURKISH_LETTER = /[şŞıİğĞüÜöÖçÇ]/g;

/** Replaces the twelve Turkish letters of `turkishFoldMap`; every other character stays. */
export function foldTurkish(text: string): string {
  return text.replace(TURKISH_LETTER, (letter) => turkishFoldMap[letter]);
}

// Characters outside Latin-1 that WinAnsi still holds (dashes, quotes, the euro sign…); the writer
// maps each of these to its WinAnsi code itself.
const WINANSI_EXTRA = new Set(
  "€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ".split(""),
);

function winAnsiHolds(codePoint: number, character: string): boolean {
  if (codePoint >= 0x20 && codePoint <= 0x7e) return true;
  if (codePoint >= 0xa0 && codePoint <= 0xff) return true;
  return WINANSI_EXTRA.has(character);
}

/**
 * Every character that the standard fonts' WinAnsi encoding cannot hold becomes "?", one per
 * character (a character outside the basic plane is one "?", not two). Control characters, C1
 * codes included, have no glyph and become "?" too.
 */
export function toWinAnsi(text: string): string {
  let out = "";
  for (const character of text) {
    out += winAnsiHolds(character.codePointAt(0)!, character) ? character : "?";
  }
  return out;
}

/** A text as the documents write it: Turkish letters folded, then reduced to WinAnsi. */
export function pdfText(text: string): string {
  return toWinAnsi(foldTurkish(text));
}

/**
 * An amount in kuruş as the documents print money: liras in the Turkish number form ("." between
 * thousands, "," before at most two decimals, trailing zeros dropped) and " TL": 950 → "9,5 TL",
 * 976100 → "9.761 TL". Worked on the integer, so no amount is rounded through floating point.
 */
export function formatPdfMoney(kurus: number): string {
  // The field form already has the comma; the points are added and a trailing zero dropped.
  const plain = kurusToInput(kurus);
  const [lira, fraction] = plain.replace("-", "").split(",");
  const kurusDigits = fraction === undefined ? "" : "," + fraction.replace(/0$/, "");
  return (plain.startsWith("-") ? "-" : "") + groupThousands(lira) + kurusDigits + " TL";
}

export type Rgb = readonly [number, number, number];

export interface PdfTextStyle {
  size: number;
  color: Rgb;
  bold?: boolean;
  /** Left margin (default), page centre, or right-aligned at the right margin. */
  at?: "left" | "center" | "right";
}

/** One portrait A5 page in millimetres with equal side margins; every text goes through `pdfText`. */
export class A5Page {
  readonly width = 148;
  readonly margin = 14;
  private readonly doc = new jsPDF({ orientation: "portrait", unit: "mm", format: "a5" });

  text(value: string, y: number, style: PdfTextStyle): void {
    const at = style.at ?? "left";
    const x = at === "left" ? this.margin : at === "center" ? this.width / 2 : this.width - this.margin;
    this.doc.setFont("helvetica", style.bold ? "bold" : "normal");
    this.doc.setFontSize(style.size);
    this.doc.setTextColor(style.color[0], style.color[1], style.color[2]);
    this.doc.text(pdfText(value), x, y, { align: at });
  }

  /** A thin line from the left to the right margin. */
  rule(y: number, color: Rgb): void {
    this.doc.setDrawColor(color[0], color[1], color[2]);
    this.doc.line(this.margin, y, this.width - this.margin, y);
  }

  /** The finished document, as the byte values `write_binary_file` takes. */
  bytes(): number[] {
    return Array.from(new Uint8Array(this.doc.output("arraybuffer")));
  }
}

/**
 * Asks for a path in the native save dialog (one "PDF" filter) and writes the bytes there. False
 * when the user cancels; a failure of the dialog or of the write rejects with its message.
 */
export async function savePdf(bytes: number[], dialog: { title: string; defaultPath: string }): Promise<boolean> {
  const targetPath = await dialogSave({
    title: dialog.title,
    defaultPath: dialog.defaultPath,
    filters: [{ name: "PDF", extensions: ["pdf"] }],
  });
  if (targetPath === null) return false;
  await invoke("write_binary_file", { targetPath, bytes });
  return true;
}
