// Reads a PDF that the interface produced back into its text runs, for tests only: the page size in
// millimetres and each run's text, position (millimetres from the top-left corner) and font.
import { join } from "node:path";
import { getDocument, OPS } from "pdfjs-dist/legacy/build/pdf.mjs";

// The standard fonts' metrics, so the reader does not warn about guessing them.
const standardFontDataUrl = join(process.cwd(), "node_modules/pdfjs-dist/standard_fonts/");

export interface PdfRun {
  text: string;
  x: number;
  /** Where the run ends on the right. */
  right: number;
  /** The baseline, in millimetres from the top edge, as the writer was given it. */
  y: number;
  size: number;
  /** The PDF font name, such as "Helvetica" or "Helvetica-Bold". */
  font: string;
  /** The fill colour as "#rrggbb". */
  colour: string;
}

export interface PdfPageText {
  widthMm: number;
  heightMm: number;
  runs: PdfRun[];
}

const MM_PER_POINT = 25.4 / 72;

// The reader hands a colour over as a "#rrggbb" text or as three 0–255 values, by version.
function hexColour(args: unknown[]): string {
  if (typeof args[0] === "string") return args[0].toLowerCase();
  return (
    "#" +
    Array.from(args as ArrayLike<number>)
      .slice(0, 3)
      .map((v) => Math.round(Number(v)).toString(16).padStart(2, "0"))
      .join("")
  );
}

export async function readPdf(bytes: number[] | Uint8Array): Promise<PdfPageText[]> {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const doc = await getDocument({ data, isEvalSupported: false, useSystemFonts: false, standardFontDataUrl }).promise;
  const pages: PdfPageText[] = [];
  for (let n = 1; n <= doc.numPages; n++) {
    const page = await doc.getPage(n);
    const [, , width, height] = page.view;
    // Drawing the page's operators loads its fonts, whose names tell regular from bold, and gives
    // the fill colour in force at each text run (one run per text the writer was given).
    const operators = await page.getOperatorList();
    const colours: string[] = [];
    let fill = "#000000";
    operators.fnArray.forEach((fn, i) => {
      if (fn === OPS.setFillRGBColor) fill = hexColour(operators.argsArray[i]);
      if (fn === OPS.showText) colours.push(fill);
    });
    const content = await page.getTextContent();
    const runs: PdfRun[] = [];
    let run = 0;
    for (const item of content.items) {
      // The reader adds blank runs of its own between texts that share a line.
      if (!("str" in item) || item.str.trim() === "") continue;
      const colour = colours[run++] ?? "";
      const font = page.commonObjs.has(item.fontName) ? (page.commonObjs.get(item.fontName) as { name?: string }) : null;
      const [a, b, , , e, f] = item.transform;
      runs.push({
        text: item.str,
        x: e * MM_PER_POINT,
        right: (e + item.width) * MM_PER_POINT,
        y: (height - f) * MM_PER_POINT,
        size: Math.hypot(a, b),
        font: font?.name ?? "",
        colour,
      });
    }
    pages.push({ widthMm: width * MM_PER_POINT, heightMm: height * MM_PER_POINT, runs });
  }
  await doc.destroy();
  return pages;
}
