// The sale receipt: one A5 page drawn in the interface from a sales-list row and saved where the
// user chooses. It prints the product title only, not the shop's profile.
import { A5Page, formatDateTime, formatPdfMoney, pdfTitle, savePdf, type Rgb } from "../shell";
import type { SaleListRow } from "./rows";
import { saleMethodLabel } from "./rules/payment";

export interface SaleReceiptRecord {
  saleId: number;
  model: string;
  imei: string | null;
  date: string;
  price: number;
  paymentLabel: string;
  commissionAmount: number;
  warrantyText: string | null;
  buyerName: string | null;
}

export function receiptRecordOf(row: SaleListRow): SaleReceiptRecord {
  return {
    saleId: row.id,
    model: row.label,
    imei: row.imei1,
    date: row.date,
    price: row.price,
    paymentLabel: saleMethodLabel(row.payment_method),
    commissionAmount: row.commission_amount,
    warrantyText: row.warranty_months === null ? null : `${row.warranty_months} ay (${row.warranty_type ?? "store"})`,
    buyerName: row.customer_name,
  };
}

const BRAND: Rgb = [37, 51, 219];
const INK: Rgb = [20, 20, 26];
const RULE: Rgb = [230, 230, 236];
const LABEL: Rgb = [120, 120, 130];

/** The receipt's page, as the bytes of a PDF. */
export function drawSaleReceipt(record: SaleReceiptRecord): number[] {
  const page = new A5Page();
  page.text(pdfTitle, 18, { size: 18, bold: true, color: BRAND, at: "center" });
  page.text("Telefon Alım Satım Yönetim Sistemi", 24, { size: 10, color: [110, 110, 120], at: "center" });
  page.rule(28, RULE);
  page.labelledRow(
    "Satış Fişi",
    `Fiş No: #${record.saleId}`,
    38,
    { size: 14, bold: true, color: INK },
    { size: 9, color: [140, 140, 150] },
  );

  const rows: [string, string][] = [
    ["Telefon Modeli", record.model],
    ["IMEI", record.imei ?? "—"],
    ["Satış Tarihi", formatDateTime(record.date)],
    ["Alıcı Adı", record.buyerName ?? "-"],
    ["Ödeme Türü", record.paymentLabel],
    ["Satış Fiyatı", formatPdfMoney(record.price)],
  ];
  if (record.commissionAmount > 0) rows.push(["Banka Komisyonu", "-" + formatPdfMoney(record.commissionAmount)]);
  rows.push(["Garanti", record.warrantyText ?? "Yok"]);

  let y = 48;
  for (const [label, value] of rows) {
    y = page.labelledRow(label, value, y, { size: 10.5, color: LABEL }, { size: 10.5, bold: true, color: INK }) + 7.5;
  }
  y += 4;
  page.rule(y, RULE);
  y += 8;
  // What the till keeps of the price, even while part of it is still owed.
  const total = { size: 12, bold: true, color: BRAND };
  y = page.labelledRow("Kasaya Giren", formatPdfMoney(record.price - record.commissionAmount), y, total, total) + 16;
  page.text("Bu fiş KIVO ZADUVA tarafından otomatik olarak oluşturulmuştur.", y, {
    size: 8.5,
    color: [150, 150, 158],
    at: "center",
  });
  return page.bytes();
}

/** Draws the receipt and saves it: true once written, false when the user cancelled the dialog. */
export function saleReceiptPdf(record: SaleReceiptRecord): Promise<boolean> {
  return savePdf(drawSaleReceipt(record), {
    title: "PDF Satış Fişi",
    defaultPath: `Satis_Fisi_${record.saleId}.pdf`,
  });
}
