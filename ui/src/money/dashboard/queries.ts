// The dashboard's statements. Those the mobile API also runs live in the shared folder; the brand
// ranking is the page's own.
import { dbSelect, dbSelectOne } from "../../shell";
import kpisSql from "@queries/dashboard-kpis.sql?raw";
import monthlySql from "@queries/monthly-profit.sql?raw";
import dailySql from "@queries/daily-profit.sql?raw";
import recentSql from "@queries/recent-activity.sql?raw";
import { recentLoadLimit, type DailyProfitRow, type MonthlyProfitRow } from "./figures";

export interface DashboardKpis {
  today_sales_count: number | null;
  today_sales_total: number | null;
  stock_count: number | null;
  month_profit: number | null;
  week_profit: number | null;
  cash_balance: number | null;
  total_phones: number | null;
  pending_warranty: number | null;
  today_profit: number | null;
  stock_value: number | null;
  warranty_soon: number | null;
  pending_collection: number | null;
}

export interface TopProfitBrand {
  brand: string;
  profit: number | null;
}

export interface TimelineRow {
  phone_id: number;
  date: string;
  event_type: string;
  ref_id: number | null;
  amount: number | null;
  note: string | null;
  label: string;
}

export const topProfitBrandSql = `SELECT COALESCE(b.name, 'Diğer') AS brand, SUM(vp.net_profit) AS profit
FROM v_phone_profit vp
JOIN phones p ON p.id = vp.phone_id
LEFT JOIN brands b ON b.id = p.brand_id
GROUP BY brand
ORDER BY profit DESC LIMIT 1`;

export const dashboardQueries = {
  kpis: { queryKey: ["dashboard-kpis"], queryFn: () => dbSelectOne<DashboardKpis>(kpisSql) },
  topBrand: { queryKey: ["dashboard-top-profit-brand"], queryFn: () => dbSelectOne<TopProfitBrand>(topProfitBrandSql) },
  monthly: { queryKey: ["dashboard-chart-monthly"], queryFn: () => dbSelect<MonthlyProfitRow>(monthlySql) },
  daily: { queryKey: ["dashboard-chart-daily"], queryFn: () => dbSelect<DailyProfitRow>(dailySql) },
  recent: { queryKey: ["dashboard-recent"], queryFn: () => dbSelect<TimelineRow>(recentSql, [recentLoadLimit]) },
} as const;
