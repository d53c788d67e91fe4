// The day-end report: today's takings, profit, commission, spending, sales and stock on one A5 page.
import { messageOf } from "../../bridge";
import { A5Page, formatPdfMoney, pdfTitle, savePdf, type Rgb, type ToastInput } from "../../shell";
import { readDayEndTotals, type DayEndTotals } from "./queries";
import { localDateKey } from "./till";

const labelColour: Rgb = [120, 120, 130];
const valueColour: Rgb = [20, 20, 26];
const ruleColour: Rgb = [230, 230, 236];

/** The six lines of the report, label and value, in their order. */
export function dayEndLines(t: Partial<DayEndTotals>): [string, string][] {
  return [
    ["Gunluk Ciro", formatPdfMoney(t.daily_revenue ?? 0)],
    ["Gunluk Kar", formatPdfMoney(t.daily_profit ?? 0)],
    ["POS Komisyonu", formatPdfMoney(t.pos_commission ?? 0)],
    ["Toplam Masraf", formatPdfMoney(t.total_expenses ?? 0)],
    ["Satis Sayisi", `${t.sales_count ?? 0} adet`],
    ["Toplam Stok", `${t.total_stock ?? 0} adet`],
  ];
}

/** The report's page as bytes for the date key given. */
export function DayEndReportPdf(date: string, totals: Partial<DayEndTotals>): number[] {
  const page = new A5Page();
  page.text(pdfTitle, 18, { size: 18, bold: true, color: [37, 51, 219], at: "center" });
  page.text(`Gun Sonu Raporu - ${date}`, 24, { size: 10, color: [110, 110, 120], at: "center" });
  page.rule(28, ruleColour);
  // The rows stand 9 mm apart; a value that needs more lines moves what follows it down.
  let y = 40;
  for (const [label, value] of dayEndLines(totals)) {
    y = page.labelledRow(label, value, y, { size: 11, color: labelColour }, { size: 11, bold: true, color: valueColour }) + 9;
  }
  page.rule(y + 6, ruleColour);
  page.text("Bu rapor KIVO ZADUVA tarafindan otomatik olarak olusturulmustur.", y + 18, {
    size: 8.5,
    color: [150, 150, 158],
    at: "center",
  });
  return page.bytes();
}

/**
 * Reads today's totals, draws the report and saves it where the user says; a cancelled dialog ends
 * it silently, and any failure on the way is one error toast.
 */
export async function saveDayEndReport(toast: (t: ToastInput) => void, now: Date = new Date()): Promise<void> {
  try {
    const date = localDateKey(now);
    const totals = (await readDayEndTotals()) ?? {};
    const bytes = DayEndReportPdf(date, totals);
    const saved = await savePdf(bytes, { title: "Gun Sonu Raporu (PDF)", defaultPath: `Gun_Sonu_Raporu_${date}.pdf` });
    if (saved) toast({ kind: "success", title: "Gün sonu raporu PDF olarak oluşturuldu." });
  } catch (reason) {
    toast({ kind: "error", title: `Rapor oluşturulamadı: ${messageOf(reason)}` });
  }
}
