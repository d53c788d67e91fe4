import { useState } from "react";
import { classNames, formatMoney, Input, parseMoney } from "../../shell";
import { estimateProfit, formatMargin } from "./figures";

function resultTone(net: number | null): string {
  if (net === null) return "text-fg-muted";
  return net >= 0 ? "text-success" : "text-destructive";
}

/** A quick margin check at the counter; it reads and stores nothing and is never masked. */
export function ProfitCalculator() {
  const [purchase, setPurchase] = useState("");
  const [expense, setExpense] = useState("");
  const [sale, setSale] = useState("");
  const { totalCost, net, margin } = estimateProfit(parseMoney(purchase), parseMoney(expense), parseMoney(sale));
  const inputs: [string, string, (v: string) => void][] = [
    ["Alış", purchase, setPurchase],
    ["Masraf", expense, setExpense],
    ["Satış", sale, setSale],
  ];

  return (
    <section aria-label="Kar Hesapla" className="rounded-[8px] border border-border bg-surface p-4">
      <h2 className="mb-3 text-[13px] font-semibold">Kar Hesapla</h2>
      <div className="grid grid-cols-3 gap-2">
        {inputs.map(([label, value, set]) => (
          <label key={label} className="flex flex-col gap-1">
            <span className="text-[12px] font-medium text-fg-muted">{label}</span>
            <Input value={value} placeholder="0" inputMode="numeric" onChange={(e) => set(e.target.value)} />
          </label>
        ))}
      </div>
      <dl className="mt-4 grid grid-cols-3 gap-2 text-[12px]">
        <div>
          <dt className="text-fg-muted">Toplam Maliyet</dt>
          <dd data-testid="calc-total" className="font-mono text-[14px] font-semibold">
            {formatMoney(totalCost)}
          </dd>
        </div>
        <div>
          <dt className="text-fg-muted">Net Kar</dt>
          <dd data-testid="calc-net" className={classNames("font-mono text-[14px] font-semibold", resultTone(net))}>
            {net === null ? "—" : formatMoney(net)}
          </dd>
        </div>
        <div>
          <dt className="text-fg-muted">Kar Marjı</dt>
          <dd
            data-testid="calc-margin"
            className={classNames("font-mono text-[14px] font-semibold", resultTone(margin === null ? null : net))}
          >
            {margin === null ? "—" : formatMargin(margin)}
          </dd>
        </div>
      </dl>
    </section>
  );
}
