// The interface's PDF documents (the sale receipt, the day-end report) are one portrait A5 page each,
// written with the standard Helvetica fonts and saved through the native save dialog. Those fonts
// carry WinAnsi glyphs only: the writer would switch a whole line to two-byte codes at the first
// character outside that set and print garbage, so every text goes through `pdfText` first.
import { jsPDF } from "jspdf";

import { dialogSave, invoke } from "../bridge";
import { helveticaBoldWidths, helveticaWidths } from "./helveticaWidths";
import { kurusToInput, groupThousands } from "./money";

/** The title printed at the top of every document. */
export const pdfTitle = "KIVO ZADUVA";

/** The Turkish letters the documents write without their marks. */
export const turkishFoldMap: Readonly<Record<string, string>> = {
  ş: "s",
  Ş: "S",
  ı: "i",
  İ: "I",
  ğ: "g",
  Ğ: "G",
  ü: "u",
  Ü: "U",
  ö: "o",
  Ö: "O",
  ç: "c",
  Ç: "C",
};

const TURKISH_LETTER = /[şŞıİğĞüÜöÖçÇ]/g;

/** Replaces the twelve Turkish letters of `turkishFoldMap`; every other character stays. */
export function foldTurkish(text: string): string {
  return text.replace(TURKISH_LETTER, (letter) => turkishFoldMap[letter]);
}

// Characters outside Latin-1 that WinAnsi still holds (dashes, quotes, the euro sign…), by their
// WinAnsi codes 0x80–0x9F; a blank stands for a code the encoding leaves unused. The writer maps
// each of these to its code itself.
const WINANSI_EXTRA = new Map(
  [..."€ ‚ƒ„…†‡ˆ‰Š‹Œ Ž  ‘’“”•–—˜™š›œ žŸ"].map((character, i) => [character, 0x80 + i] as const).filter(([c]) => c !== " "),
);

/** The WinAnsi code of a character, or null when the encoding cannot hold it. */
function winAnsiCode(codePoint: number, character: string): number | null {
  if (codePoint >= 0x20 && codePoint <= 0x7e) return codePoint;
  if (codePoint >= 0xa0 && codePoint <= 0xff) return codePoint;
  return WINANSI_EXTRA.get(character) ?? null;
}

function winAnsiHolds(codePoint: number, character: string): boolean {
  return winAnsiCode(codePoint, character) !== null;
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

/**
 * Breaks `text` into lines no wider than `room`, as `widthOf` measures them: between words where it
 * can, and inside a word only when that word alone is wider than the room. A text that fits is its
 * own single line; the spaces where a line was broken are dropped.
 */
export function wrapToWidth(text: string, room: number, widthOf: (text: string) => number): string[] {
  if (widthOf(text) <= room) return [text];
  const lines: string[] = [];
  let line = "";
  const put = (piece: string) => {
    if (line !== "") lines.push(line);
    line = piece;
  };
  for (const word of text.split(" ").filter((w) => w !== "")) {
    const joined = line === "" ? word : `${line} ${word}`;
    if (widthOf(joined) <= room) line = joined;
    else if (widthOf(word) <= room) put(word);
    else {
      // A word wider than the room on its own (an unbroken code, a run of letters) starts a line
      // of its own and goes on by characters; a line holds at least one character.
      put("");
      for (const character of word) {
        if (line === "" || widthOf(line + character) <= room) line += character;
        else put(character);
      }
    }
  }
  if (line !== "") lines.push(line);
  return lines;
}

/** The least room kept between a label and its value. */
export const labelValueGap = 4;

const MM_PER_POINT = 25.4 / 72;

/** The writer's own line height, as a factor of the font size. */
const LINE_HEIGHT = 1.15;

type ValueStyle = Omit<PdfTextStyle, "at">;

/** The width in millimetres of a text already reduced to WinAnsi, in the style's font and size. */
export function textWidth(text: string, style: { size: number; bold?: boolean }): number {
  const widths = style.bold ? helveticaBoldWidths : helveticaWidths;
  let thousandths = 0;
  for (const character of text) thousandths += widths[(winAnsiCode(character.codePointAt(0)!, character) ?? 0x3f) - 0x20];
  return (thousandths / 1000) * style.size * MM_PER_POINT;
}

/** One portrait A5 page in millimetres with equal side margins; every text goes through `pdfText`. */
export class A5Page {
  readonly width = 148;
  readonly margin = 14;
  private readonly doc = new jsPDF({ orientation: "portrait", unit: "mm", format: "a5" });

  text(value: string, y: number, style: PdfTextStyle): void {
    const text = pdfText(value);
    const at = style.at ?? "left";
    const width = at === "left" ? 0 : textWidth(text, style);
    const x = at === "left" ? this.margin : at === "center" ? (this.width - width) / 2 : this.width - this.margin - width;
    this.draw(text, x, y, style);
  }

  /**
   * A label at the left margin and its value right-aligned at the right margin on the same line. A
   * value too wide for the room beside its label goes on over further lines of its own font's
   * height, each right-aligned and each ending clear of the label, so no text crosses its label or a
   * margin. Answers the baseline of the value's last line (`y` when it fits on one).
   */
  labelledRow(label: string, value: string, y: number, labelStyle: ValueStyle, valueStyle: ValueStyle): number {
    this.text(label, y, labelStyle);
    const labelEnd = this.margin + textWidth(pdfText(label), labelStyle);
    const right = this.width - this.margin;
    const lines = wrapToWidth(pdfText(value), right - labelEnd - labelValueGap, (t) => textWidth(t, valueStyle));
    const step = valueStyle.size * LINE_HEIGHT * MM_PER_POINT;
    lines.forEach((line, i) => this.draw(line, right - textWidth(line, valueStyle), y + i * step, valueStyle));
    return y + (lines.length - 1) * step;
  }

  // Every text is set from its left end, at a place measured by the fonts' own metrics.
  private draw(text: string, x: number, y: number, style: ValueStyle): void {
    this.doc.setFont("helvetica", style.bold ? "bold" : "normal");
    this.doc.setFontSize(style.size);
    this.doc.setTextColor(style.color[0], style.color[1], style.color[2]);
    this.doc.text(text, x, y);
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
