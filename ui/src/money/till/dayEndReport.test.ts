import { afterEach, describe, expect, it } from "vitest";
import { readPdf } from "../../test/readPdf";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import type { ToastInput } from "../../shell";
import { DayEndReportPdf, saveDayEndReport } from "./dayEndReport";

let bridge: FakeBridge | undefined;
afterEach(() => bridge?.remove());

const near = (a: number, b: number) => Math.abs(a - b) < 0.6;

describe("DayEndReportPdf", () => {
  it("draws the title, date line, six rows and the footer on an A5 page", async () => {
    const bytes = DayEndReportPdf("2024-07-31", {
      daily_revenue: 2500050,
      daily_profit: -12345,
      pos_commission: 239,
      total_expenses: null,
      sales_count: 2,
      total_stock: 17,
    });
    const [page] = await readPdf(bytes);
    expect(Math.round(page.widthMm)).toBe(148);
    expect(Math.round(page.heightMm)).toBe(210);
    const runs = page.runs.map((r) => ({ ...r, y: Math.round(r.y * 10) / 10 }));
    const at = (text: string) => {
      const run = runs.find((r) => r.text === text);
      expect(run, text).toBeDefined();
      return run!;
    };
    const title = at("KIVO ZADUVA");
    expect([title.y, title.size, title.font, title.colour]).toEqual([18, 18, "Helvetica-Bold", "#2533db"]);
    expect(near((title.x + title.right) / 2, 74)).toBe(true);
    const dateLine = at("Gun Sonu Raporu - 2024-07-31");
    expect([dateLine.y, dateLine.size, dateLine.font, dateLine.colour]).toEqual([24, 10, "Helvetica", "#6e6e78"]);
    const rows: [string, string][] = [
      ["Gunluk Ciro", "25.000,5 TL"],
      ["Gunluk Kar", "-123,45 TL"],
      ["POS Komisyonu", "2,39 TL"],
      ["Toplam Masraf", "0 TL"],
      ["Satis Sayisi", "2 adet"],
      ["Toplam Stok", "17 adet"],
    ];
    rows.forEach(([label, value], i) => {
      const l = at(label);
      const v = at(value);
      expect([l.y, v.y]).toEqual([40 + 9 * i, 40 + 9 * i]);
      expect([l.font, l.colour, l.size]).toEqual(["Helvetica", "#787882", 11]);
      expect([v.font, v.colour, v.size]).toEqual(["Helvetica-Bold", "#14141a", 11]);
      expect(near(l.x, 14)).toBe(true);
      expect(near(v.right, 134)).toBe(true);
    });
    const footer = at("Bu rapor KIVO ZADUVA tarafindan otomatik olarak olusturulmustur.");
    expect([footer.y, footer.size, footer.colour]).toEqual([112, 8.5, "#96969e"]);
    expect(runs).toHaveLength(2 + 12 + 1);
  });
});

describe("saveDayEndReport", () => {
  const toasts: ToastInput[] = [];
  const toast = (t: ToastInput) => toasts.push(t);
  const now = new Date(2024, 6, 31, 18, 0, 0);

  function answer(dialog: () => unknown, write: () => unknown = () => null, select: () => unknown = () => [{ sales_count: 0 }]) {
    toasts.length = 0;
    bridge = installFakeBridge((cmd) => {
      if (cmd === "plugin:sql|load") return "sqlite:kivo.db";
      if (cmd === "plugin:sql|select") return select();
      if (cmd === "plugin:dialog|save") return dialog();
      if (cmd === "write_binary_file") return write();
      throw `unexpected ${cmd}`;
    });
    return bridge;
  }

  it("asks where to save, writes the bytes and says so", async () => {
    const b = answer(() => "/home/a/rapor.pdf");
    await saveDayEndReport(toast, now);
    expect(b.callsOf("plugin:dialog|save")[0].args).toEqual({
      options: {
        title: "Gun Sonu Raporu (PDF)",
        defaultPath: "Gun_Sonu_Raporu_2024-07-31.pdf",
        filters: [{ name: "PDF", extensions: ["pdf"] }],
      },
    });
    const write = b.callsOf("write_binary_file")[0].args as { targetPath: string; bytes: number[] };
    expect(write.targetPath).toBe("/home/a/rapor.pdf");
    const [page] = await readPdf(write.bytes);
    expect(page.runs.map((r) => r.text)).toContain("Gun Sonu Raporu - 2024-07-31");
    expect(toasts).toEqual([{ kind: "success", title: "Gün sonu raporu PDF olarak oluşturuldu." }]);
  });

  // A figure read apart from the others could come from after a sale the rest do not hold.
  it("draws all six lines from one reading of the day's totals", async () => {
    const b = answer(
      () => "/x.pdf",
      () => null,
      () => [
        {
          daily_revenue: 2500050,
          daily_profit: -12345,
          pos_commission: 239,
          total_expenses: 700,
          sales_count: 2,
          total_stock: 17,
        },
      ],
    );
    await saveDayEndReport(toast, now);
    expect(b.callsOf("plugin:sql|select")).toHaveLength(1);
    const [page] = await readPdf((b.callsOf("write_binary_file")[0].args as { bytes: number[] }).bytes);
    const texts = page.runs.map((r) => r.text);
    for (const value of ["25.000,5 TL", "-123,45 TL", "2,39 TL", "7 TL", "2 adet", "17 adet"]) expect(texts).toContain(value);
  });

  it("writes nothing and says nothing when the dialog is cancelled", async () => {
    const b = answer(() => null);
    await saveDayEndReport(toast, now);
    expect(b.callsOf("write_binary_file")).toHaveLength(0);
    expect(toasts).toEqual([]);
  });

  it.each([
    [
      "the statement",
      () => "/x.pdf",
      () => null,
      () => {
        throw "no such table: sales";
      },
      "no such table: sales",
    ],
    [
      "the dialog",
      () => {
        throw "dialog failed";
      },
      () => null,
      undefined,
      "dialog failed",
    ],
    [
      "the write",
      () => "/x.pdf",
      () => {
        throw "Dosya yazılamadı: izin yok";
      },
      undefined,
      "Dosya yazılamadı: izin yok",
    ],
  ])("reports a failure of %s in one toast", async (_name, dialog, write, select, message) => {
    answer(dialog, write, select);
    await saveDayEndReport(toast, now);
    expect(toasts).toEqual([{ kind: "error", title: `Rapor oluşturulamadı: ${message}` }]);
  });
});
