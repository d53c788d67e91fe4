import { describe, expect, it } from "vitest";

import { installFakeBridge } from "../test/fakeBridge";
import { readPdf, type PdfRun } from "../test/readPdf";
import { drawSaleReceipt, receiptRecordOf, saleReceiptPdf, type SaleReceiptRecord } from "./receipt";
import type { SaleListRow } from "./rows";

const row: SaleListRow = {
  id: 317,
  date: "2026-02-14 09:05:00",
  phone_id: 12,
  price: 1000000,
  amount_paid: 400000,
  payment_method: "pos",
  commission_amount: 23900,
  imei1: null,
  label: "Telefon #12",
  customer_name: "Şükrü Öztürk — 東京",
  net_profit: 76100,
  warranty_months: null,
  warranty_type: null,
};

async function receiptOf(record: SaleReceiptRecord) {
  const pages = await readPdf(drawSaleReceipt(record));
  expect(pages).toHaveLength(1);
  const [page] = pages;
  const at = (text: string): PdfRun => {
    const run = page.runs.find((r) => r.text === text);
    if (!run) throw new Error(`no text ${JSON.stringify(text)} in ${JSON.stringify(page.runs.map((r) => r.text))}`);
    return run;
  };
  // The value printed on the same line as a label, at the right margin.
  const valueOf = (label: string): string => {
    const left = at(label);
    const value = page.runs.find((r) => r !== left && Math.abs(r.y - left.y) < 0.2 && r.x > left.x);
    if (!value) throw new Error(`no value beside ${label}`);
    expect(value.right).toBeCloseTo(134, 0);
    return value.text;
  };
  return { page, at, valueOf };
}

describe("the sale receipt", () => {
  it("is one portrait A5 page with the title, the receipt number and folded texts", async () => {
    const { page, at, valueOf } = await receiptOf(receiptRecordOf(row));
    expect(page.widthMm).toBeCloseTo(148, 1);
    expect(page.heightMm).toBeCloseTo(210, 1);

    expect(at("KIVO ZADUVA")).toMatchObject({ font: "Helvetica-Bold", colour: "#2533db" });
    expect(at("KIVO ZADUVA").y).toBeCloseTo(18, 1);
    expect(at("Telefon Alim Satim Yonetim Sistemi").y).toBeCloseTo(24, 1);
    expect(at("Satis Fisi")).toMatchObject({ font: "Helvetica-Bold" });
    expect(at("Fis No: #317").right).toBeCloseTo(134, 0);

    expect(valueOf("Telefon Modeli")).toBe("Telefon #12");
    // A missing IMEI prints the dash itself, and what WinAnsi cannot hold prints as "?".
    expect(valueOf("IMEI")).toBe("—");
    expect(valueOf("Alici Adi")).toBe("Sukru Ozturk — ??");
    expect(valueOf("Satis Tarihi")).toBe("14 Sub 09:05");
    expect(valueOf("Odeme Turu")).toBe("POS");
    expect(valueOf("Satis Fiyati")).toBe("10.000 TL");
    expect(valueOf("Banka Komisyonu")).toBe("-239 TL");
    expect(valueOf("Garanti")).toBe("Yok");
    // Price less commission, though only part of the price is paid so far.
    expect(valueOf("Kasaya Giren")).toBe("9.761 TL");
    expect(at("Kasaya Giren")).toMatchObject({ font: "Helvetica-Bold", colour: "#2533db" });
    expect(at("Bu fis KIVO ZADUVA tarafindan otomatik olarak olusturulmustur.")).toBeTruthy();
    // No text on the page keeps a Turkish letter.
    expect(page.runs.filter((r) => /[şŞıİğĞüÜöÖçÇ]/.test(r.text))).toEqual([]);
  });

  it("puts the rows 7.5 mm apart and the total 12 mm under the last row", async () => {
    const { at } = await receiptOf(receiptRecordOf(row));
    const labels = ["Telefon Modeli", "IMEI", "Satis Tarihi", "Alici Adi", "Odeme Turu", "Satis Fiyati", "Banka Komisyonu", "Garanti"];
    labels.forEach((label, i) => expect(at(label).y).toBeCloseTo(48 + 7.5 * i, 1));
    expect(at("Kasaya Giren").y).toBeCloseTo(48 + 7.5 * labels.length + 12, 1);
  });

  it("has no commission row without a commission, and the till total equals the price", async () => {
    const { page, valueOf, at } = await receiptOf(
      receiptRecordOf({ ...row, commission_amount: 0, payment_method: "cash", imei1: "356938035643809", customer_name: null }),
    );
    expect(page.runs.some((r) => r.text === "Banka Komisyonu")).toBe(false);
    expect(valueOf("Kasaya Giren")).toBe("10.000 TL");
    expect(valueOf("Odeme Turu")).toBe("Nakit");
    expect(valueOf("IMEI")).toBe("356938035643809");
    expect(valueOf("Alici Adi")).toBe("-");
    expect(at("Garanti").y).toBeCloseTo(48 + 7.5 * 6, 1);
  });

  it("wraps a value too long for its line inside the margins, clear of its label, and moves the rows below down", async () => {
    const model = "Deneme Marka Galaxy Z Fold5 5G 512 GB Phantom Black";
    const buyer = "Ayşe Gülizar Çiftçioğlu Karamahmutoğulları Büyükçekmeceli";
    const { page, at } = await receiptOf(receiptRecordOf({ ...row, label: model, customer_name: buyer }));
    const labels = ["Telefon Modeli", "IMEI", "Satis Tarihi", "Alici Adi", "Odeme Turu", "Satis Fiyati", "Banka Komisyonu", "Garanti"];
    const rows = labels.map((label, i) => {
      const left = at(label);
      const below = i + 1 < labels.length ? at(labels[i + 1]).y : at("Kasaya Giren").y - 12;
      return { left, values: page.runs.filter((r) => r !== left && r.y >= left.y - 0.1 && r.y < below - 0.1 && r.x > left.x) };
    });
    for (const { left, values } of rows) {
      expect(values.length, left.text).toBeGreaterThan(0);
      for (const value of values) {
        expect(value.x, `${value.text} beside ${left.text}`).toBeGreaterThan(left.right + 3);
        expect(value.right, value.text).toBeLessThanOrEqual(134.05);
      }
    }
    const lines = (label: string) => rows.find((r) => r.left.text === label)!.values.map((v) => v.text);
    expect(lines("Telefon Modeli").join(" ")).toBe(model);
    expect(lines("Telefon Modeli").length).toBeGreaterThan(1);
    expect(lines("Alici Adi").join(" ")).toBe("Ayse Gulizar Ciftcioglu Karamahmutogullari Buyukcekmeceli");
    // Each wrapped row takes its extra lines' height, and every row keeps 7.5 mm below its last line.
    for (let i = 1; i < rows.length; i++) {
      const last = rows[i - 1].values[rows[i - 1].values.length - 1];
      expect(rows[i].left.y - last.y, rows[i].left.text).toBeCloseTo(7.5, 1);
    }
  });

  it.each([
    [{ warranty_months: 12, warranty_type: "manufacturer" }, "12 ay (manufacturer)"],
    [{ warranty_months: 6, warranty_type: null }, "6 ay (store)"],
    [{ warranty_months: null, warranty_type: null }, null],
  ])("warranty %j prints as %j", (warranty, text) => {
    expect(receiptRecordOf({ ...row, ...warranty }).warrantyText).toBe(text);
  });

  it("is saved under the receipt's own name, or not at all when the dialog is cancelled", async () => {
    let answer: string | null = "/home/ayse/fis.pdf";
    const bridge = installFakeBridge((cmd) => (cmd === "plugin:dialog|save" ? answer : null));
    await expect(saleReceiptPdf(receiptRecordOf(row))).resolves.toBe(true);
    const [dialog] = bridge.callsOf("plugin:dialog|save");
    expect(dialog.args).toEqual({
      options: { title: "PDF Satış Fişi", defaultPath: "Satis_Fisi_317.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] },
    });
    const [write] = bridge.callsOf("write_binary_file");
    expect(write.args.targetPath).toBe("/home/ayse/fis.pdf");
    const bytes = write.args.bytes as number[];
    expect(String.fromCharCode(...bytes.slice(0, 5))).toBe("%PDF-");

    answer = null;
    await expect(saleReceiptPdf(receiptRecordOf(row))).resolves.toBe(false);
    expect(bridge.callsOf("write_binary_file")).toHaveLength(1);
  });
});
