import { createPortal } from "react-dom";
import { formatDateTime, formatMoney } from "../../shell";
import { TillTable } from "./TillTable";
import { periodTotals, tillReportTitles, type ProcessedTillRow, type TillPeriod } from "./till";

export interface TillPrintoutProps {
  period: TillPeriod;
  rows: readonly ProcessedTillRow[];
  cashBalance: number;
  /** The moment the report is made, as a local-time text. */
  printedAt: string;
}

/** The report the print dialog sees: the whole filtered list, never the 500-row screen cut. */
export function TillPrintout({ period, rows, cashBalance, printedAt }: TillPrintoutProps) {
  const totals = periodTotals(rows);
  const boxes: [string, string][] = [
    ["Kasadaki Nakit (Nakit)", formatMoney(cashBalance)],
    ["Toplam Tahsilat (Bu Dönem)", formatMoney(totals.income)],
    ["Toplam Ödeme (Bu Dönem)", formatMoney(totals.expense)],
    ["Toplam Hareket Sayısı", `${totals.count} adet`],
  ];
  return createPortal(
    <div className="print-only bg-white p-6 text-black" data-testid="till-printout">
      <div className="mb-4 flex items-start justify-between border-b pb-3">
        <div>
          <div className="text-[18px] font-bold">KIVO ZADUVA</div>
          <div className="text-[12px]">{tillReportTitles[period]}</div>
        </div>
        <div className="text-[11px]">Rapor Tarihi: {formatDateTime(printedAt)}</div>
      </div>
      <div className="mb-4 grid grid-cols-4 gap-2">
        {boxes.map(([label, value]) => (
          <div key={label} className="rounded border p-2">
            <div className="text-[10px]">{label}</div>
            <div className="font-mono text-[13px] font-semibold">{value}</div>
          </div>
        ))}
      </div>
      <TillTable rows={rows} />
      <div className="mt-4 border-t pt-2 text-center text-[10px]">KIVO ZADUVA · Telefon Alım Satım Yönetim Sistemi · Sayfa 1 / 1</div>
    </div>,
    document.body,
  );
}
