import { describe, expect, it } from "vitest";

import { installFakeBridge } from "../test/fakeBridge";
import { readPdf } from "../test/readPdf";
import {
  A5Page,
  foldTurkish,
  formatPdfMoney,
  labelValueGap,
  pdfText,
  pdfTitle,
  savePdf,
  toWinAnsi,
  turkishFoldMap,
  wrapToWidth,
} from "./pdf";

describe("foldTurkish", () => {
  it.each([
    ["şŞıİğĞüÜöÖçÇ", "sSiIgGuUoOcC"],
    ["Şükrü Öztürk", "Sukru Ozturk"],
    ["İSTANBUL ılık", "ISTANBUL ilik"],
    ["15 Şub 14:05", "15 Sub 14:05"],
    // Letters with marks from other languages are not Turkish and stay as they are.
    ["Ñandú Åsa é â", "Ñandú Åsa é â"],
    ["— 東京 😀", "— 東京 😀"],
    ["", ""],
  ])("%j → %j", (text, folded) => {
    expect(foldTurkish(text)).toBe(folded);
  });

  it("maps exactly the twelve letters it names", () => {
    expect(Object.keys(turkishFoldMap).sort()).toEqual([..."şŞıİğĞüÜöÖçÇ"].sort());
    for (const [letter, plain] of Object.entries(turkishFoldMap)) expect(foldTurkish(letter)).toBe(plain);
  });
});

describe("toWinAnsi", () => {
  it.each([
    ["Plain ASCII 0-9 ~", "Plain ASCII 0-9 ~"],
    ["Latin-1: é ñ ß ÿ © « » ° ½", "Latin-1: é ñ ß ÿ © « » ° ½"],
    ["— – … € ‘’ “” • ™ Œ œ Š ž Ÿ ƒ", "— – … € ‘’ “” • ™ Œ œ Š ž Ÿ ƒ"],
    ["東京", "??"],
    // Beyond the basic plane: one "?" per character, not one per UTF-16 half.
    ["a😀b", "a?b"],
    // Letters WinAnsi lacks even though they look Latin.
    ["ş ı ğ Ł ő", "? ? ? ? ?"],
    // No glyph: C0 and C1 control codes (U+0080 would otherwise print as "€").
    ["a\tb\nc\u0080d\u009fe", "a?b?c?d?e"],
  ])("%j → %j", (text, written) => {
    expect(toWinAnsi(text)).toBe(written);
  });

  it("pdfText folds before it reduces, so Turkish letters survive as their plain forms", () => {
    expect(pdfText("Şükrü Öztürk — 東京")).toBe("Sukru Ozturk — ??");
  });
});

describe("formatPdfMoney", () => {
  it.each([
    [950, "9,5 TL"],
    [976100, "9.761 TL"],
    [1000000, "10.000 TL"],
    [123456, "1.234,56 TL"],
    [5, "0,05 TL"],
    [50, "0,5 TL"],
    [0, "0 TL"],
    [-23900, "-239 TL"],
    [-123405, "-1.234,05 TL"],
    [100000000000, "1.000.000.000 TL"],
  ])("%i kuruş → %s", (kurus, text) => {
    expect(formatPdfMoney(kurus)).toBe(text);
  });
});

describe("A5Page", () => {
  it("writes a portrait A5 page whose texts come back folded, placed and styled as asked", async () => {
    const page = new A5Page();
    page.text(pdfTitle, 18, { size: 18, bold: true, color: [37, 51, 219], at: "center" });
    page.text("Alıcı Adı", 48, { size: 10.5, color: [120, 120, 130] });
    page.text("Şükrü Öztürk — 東京", 48, { size: 10.5, bold: true, color: [20, 20, 26], at: "right" });
    page.rule(28, [230, 230, 236]);

    const [sheet, ...more] = await readPdf(page.bytes());
    expect(more).toHaveLength(0);
    expect(sheet.widthMm).toBeCloseTo(148, 1);
    expect(sheet.heightMm).toBeCloseTo(210, 1);

    const [title, label, value] = sheet.runs;
    expect(title).toMatchObject({ text: "KIVO ZADUVA", font: "Helvetica-Bold", colour: "#2533db" });
    expect(title.size).toBeCloseTo(18);
    expect(title.y).toBeCloseTo(18, 1);
    expect((title.x + title.right) / 2).toBeCloseTo(74, 0);

    expect(label).toMatchObject({ text: "Alici Adi", font: "Helvetica", colour: "#787882" });
    expect(label.x).toBeCloseTo(14, 1);
    expect(value).toMatchObject({ text: "Sukru Ozturk — ??", font: "Helvetica-Bold", colour: "#14141a" });
    expect(value.right).toBeCloseTo(134, 0);
    expect(value.y).toBeCloseTo(48, 1);
  });
});

describe("wrapToWidth", () => {
  // One unit per character (a character outside the basic plane is one), so the room is a count.
  const measure = (text: string) => [...text].length;
  it.each<[string, number, string[]]>([
    ["Galaxy A54", 10, ["Galaxy A54"]],
    ["Galaxy Z Fold5 5G 512 GB Phantom Black", 20, ["Galaxy Z Fold5 5G", "512 GB Phantom Black"]],
    ["Galaxy Z Fold5 5G 512 GB Phantom Black", 8, ["Galaxy Z", "Fold5 5G", "512 GB", "Phantom", "Black"]],
    ["a  b   c", 3, ["a b", "c"]],
    // A word wider than the room starts its own line and breaks between characters.
    ["Not 356938035643809356938035643809 x", 12, ["Not", "356938035643", "809356938035", "643809 x"]],
    ["ŞşŞşŞ", 2, ["Şş", "Şş", "Ş"]],
    ["𝔸𝔹𝔸", 1, ["𝔸", "𝔹", "𝔸"]],
  ])("%j in %i", (text, room, lines) => {
    expect(wrapToWidth(text, room, measure)).toEqual(lines);
  });
});

describe("A5Page.labelledRow", () => {
  const label = { size: 10.5, color: [120, 120, 130] as const };
  const value = { size: 10.5, bold: true, color: [20, 20, 26] as const };

  it.each<[string, string, number]>([
    ["Telefon Modeli", "Galaxy A54", 1],
    ["Telefon Modeli", "Samsung Galaxy Z Fold5 5G 512 GB Phantom Black Special Edition", 2],
    ["Alıcı Adı", "Şükrü Öztürk ".repeat(12).trim(), 3],
    ["IMEI", "3".repeat(60), 2],
  ])("%s: %s in %i line(s) clear of the label and inside the margins", async (labelText, valueText, count) => {
    const page = new A5Page();
    const last = page.labelledRow(labelText, valueText, 48, label, value);
    const [sheet] = await readPdf(page.bytes());
    const [labelRun, ...lines] = sheet.runs;
    expect(labelRun).toMatchObject({ text: pdfText(labelText), font: "Helvetica", colour: "#787882" });
    expect(labelRun.x).toBeCloseTo(14, 1);
    expect(lines).toHaveLength(count);
    expect(
      lines
        .map((l) => l.text)
        .join(" ")
        .replace(/ /g, ""),
    ).toBe(pdfText(valueText).replace(/ /g, ""));
    lines.forEach((line, i) => {
      expect(line).toMatchObject({ font: "Helvetica-Bold", colour: "#14141a" });
      expect(line.right).toBeCloseTo(134, 1);
      expect(line.x).toBeGreaterThanOrEqual(labelRun.right + labelValueGap - 0.05);
      // Further lines follow at the font's own line height.
      expect(line.y).toBeCloseTo(48 + i * 10.5 * 1.15 * (25.4 / 72), 1);
    });
    expect(last).toBeCloseTo(lines[lines.length - 1].y, 1);
  });
});

describe("savePdf", () => {
  const dialog = { title: "PDF Satış Fişi", defaultPath: "Satis_Fisi_7.pdf" };

  it("asks for a path with one PDF filter and writes the bytes there", async () => {
    const bridge = installFakeBridge((cmd) => (cmd === "plugin:dialog|save" ? "/home/ayse/fis.pdf" : null));
    await expect(savePdf([37, 80, 68, 70], dialog)).resolves.toBe(true);
    expect(bridge.calls).toEqual([
      {
        cmd: "plugin:dialog|save",
        args: { options: { title: "PDF Satış Fişi", defaultPath: "Satis_Fisi_7.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] } },
      },
      { cmd: "write_binary_file", args: { targetPath: "/home/ayse/fis.pdf", bytes: [37, 80, 68, 70] } },
    ]);
  });

  it("writes nothing and answers false when the dialog is cancelled", async () => {
    const bridge = installFakeBridge(() => null);
    await expect(savePdf([1, 2], dialog)).resolves.toBe(false);
    expect(bridge.callsOf("write_binary_file")).toHaveLength(0);
  });

  it("rejects with the write's own message", async () => {
    installFakeBridge((cmd) => {
      if (cmd === "plugin:dialog|save") return "/salt-okunur/fis.pdf";
      throw "Dosya yazılamadı: Permission denied";
    });
    await expect(savePdf([1], dialog)).rejects.toBe("Dosya yazılamadı: Permission denied");
  });
});
