// The checkout's profit preview, from the picked phone's costs and the typed price.

export interface PhoneCosts {
  purchase_price: number;
  total_cost: number;
}

export interface ProfitFigures {
  purchase: number | null;
  expenses: number | null;
  totalCost: number | null;
  sale: number | null;
  commission: number;
  /** What reaches the till: the price less the commission. */
  netSale: number | null;
  netProfit: number | null;
  /** Net profit over total cost, in percent; only for a cost above zero. */
  percent: number | null;
}

export function profitFigures(phone: PhoneCosts | null, salePrice: number | null, commission = 0): ProfitFigures {
  const totalCost = phone ? phone.total_cost : null;
  const netSale = salePrice === null ? null : salePrice - commission;
  const netProfit = netSale === null || totalCost === null ? null : netSale - totalCost;
  return {
    purchase: phone ? phone.purchase_price : null,
    expenses: phone ? phone.total_cost - phone.purchase_price : null,
    totalCost,
    sale: salePrice,
    commission,
    netSale,
    netProfit,
    percent: netProfit !== null && totalCost !== null && totalCost > 0 ? (netProfit / totalCost) * 100 : null,
  };
}

const percentFormat = new Intl.NumberFormat("tr-TR", { maximumFractionDigits: 2 });

/** "%" and the percentage in the Turkish form with at most two decimals; "—" when unknown. */
export function formatProfitPercent(percent: number | null): string {
  return percent === null ? "—" : "%" + percentFormat.format(percent);
}

export type ProfitTone = "positive" | "negative" | "unknown";

/** Zero and above count as a gain. */
export function profitTone(value: number | null): ProfitTone {
  if (value === null) return "unknown";
  return value >= 0 ? "positive" : "negative";
}
