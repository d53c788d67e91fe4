import { classNames, formatMoney } from "../../shell";
import { formatProfitPercent, profitFigures, profitTone, type PhoneCosts, type ProfitTone } from "../rules/profit";

export interface ProfitPreviewProps {
  phone: PhoneCosts | null;
  salePrice: number | null;
  commissionAmount?: number;
}

const toneText: Record<ProfitTone, string> = { positive: "text-success", negative: "text-destructive", unknown: "" };
const toneFrame: Record<ProfitTone, string> = {
  positive: "border-success/50 bg-success/5",
  negative: "border-destructive/50 bg-destructive/5",
  unknown: "border-border bg-surface",
};

function Line({ label, value, className }: { label: string; value: string; className?: string }) {
  return (
    <div className={classNames("flex items-center justify-between gap-3 text-[13px]", className)}>
      <span className="text-fg-muted">{label}</span>
      <span className="tabular font-medium" data-label={label}>
        {value}
      </span>
    </div>
  );
}

/** Costs, what reaches the till and the net profit of the sale as typed; never masked. */
export function ProfitPreview({ phone, salePrice, commissionAmount = 0 }: ProfitPreviewProps) {
  const f = profitFigures(phone, salePrice, commissionAmount);
  const tone = profitTone(f.netProfit);
  return (
    <section
      className={classNames("flex flex-col gap-2 rounded-[8px] border p-4", toneFrame[tone])}
      aria-label="Kar Hesabı"
      data-tone={tone}
    >
      <h3 className="text-[13px] font-semibold">Kar Hesabı</h3>
      <Line label="Alış" value={formatMoney(f.purchase)} />
      <Line label="Masraf" value={formatMoney(f.expenses)} />
      <Line label="Toplam Maliyet" value={formatMoney(f.totalCost)} />
      <Line label="Satış" value={formatMoney(f.sale)} />
      {f.commission > 0 && (
        <>
          <Line label="Banka Komisyonu" value={"-" + formatMoney(f.commission)} className="text-destructive" />
          <Line label="Kasaya Giren" value={formatMoney(f.netSale)} />
        </>
      )}
      <div className="my-1 border-t border-border" />
      <Line label="Net Kar" value={formatMoney(f.netProfit)} className={classNames("text-[14px] font-semibold", toneText[tone])} />
      <Line label="Kar %" value={formatProfitPercent(f.percent)} className={toneText[profitTone(f.percent)]} />
    </section>
  );
}
