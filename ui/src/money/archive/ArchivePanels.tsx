import type { ComponentType } from "react";
import { Award, PackageMinus, PackagePlus, Receipt, ShoppingBag, ShoppingCart, TrendingUp } from "lucide-react";
import { formatMoneyMasked } from "../../shell";
import type { ArchiveRow, YearTotals } from "./archive";

function Cell({ icon: Icon, label, children }: { icon: ComponentType<{ size?: number }>; label: string; children: React.ReactNode }) {
  return (
    <div className="rounded-[8px] border border-border bg-surface p-3" data-cell={label}>
      <div className="flex items-center gap-1.5 text-[12px] text-fg-muted">
        <Icon size={14} />
        {label}
      </div>
      <div className="mt-1 font-mono text-[16px] font-semibold">{children}</div>
    </div>
  );
}

function SixCells({ totals, privacyMode }: { totals: YearTotals; privacyMode: boolean }) {
  const money = (v: number) => formatMoneyMasked(v, privacyMode);
  return (
    <>
      <Cell icon={ShoppingBag} label="Toplam Alış">
        {money(totals.total_purchases)}
      </Cell>
      <Cell icon={ShoppingCart} label="Toplam Satış">
        {money(totals.total_sales)}
      </Cell>
      <Cell icon={TrendingUp} label="Toplam Kâr">
        {money(totals.total_profit)}
      </Cell>
      <Cell icon={Receipt} label="Toplam Masraf">
        {money(totals.total_expenses)}
      </Cell>
      <Cell icon={PackageMinus} label="Satılan Telefon">
        {totals.phones_sold} adet
      </Cell>
      <Cell icon={PackagePlus} label="Alınan Telefon">
        {totals.phones_bought} adet
      </Cell>
    </>
  );
}

export function YearTotalsPanel({ totals, privacyMode }: { totals: YearTotals; privacyMode: boolean }) {
  return (
    <div className="grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-6" data-testid="year-totals">
      <SixCells totals={totals} privacyMode={privacyMode} />
    </div>
  );
}

export function MonthReportPanel({ row, privacyMode }: { row: ArchiveRow; privacyMode: boolean }) {
  return (
    <div className="grid grid-cols-2 gap-3 md:grid-cols-4 xl:grid-cols-7" data-testid="month-report">
      <SixCells totals={row} privacyMode={privacyMode} />
      <Cell icon={Award} label="En Kârlı Marka">
        <div>{row.top_brand ?? "—"}</div>
        {row.top_brand_profit !== null && (
          <div className="text-[11px] font-normal text-fg-muted">{formatMoneyMasked(row.top_brand_profit, privacyMode)}</div>
        )}
      </Cell>
    </div>
  );
}
