// The dashboard's arithmetic, apart from its drawing: which months the bar chart shows, how an axis
// tick reads, and which colour a profit figure takes.
import { shortMonthNames } from "../../shell";

/** Months the bar chart can show, and the fewest it shows once anything is there or not. */
export const chartMonths = 6;
export const minChartMonths = 3;
/** Timeline rows shown collapsed, and rows the statement loads. */
export const recentVisibleCount = 6;
export const recentLoadLimit = 40;

export interface MonthlyProfitRow {
  ym: string;
  profit: number | null;
}

export interface DailyProfitRow {
  d: string;
  profit: number | null;
}

export interface ChartPoint {
  label: string;
  /** The month key (YYYY-MM) of a bar; absent on the daily line. */
  ym?: string;
  /** Lira, not kuruş: the axes count in lira. */
  profit: number;
}

const two = (n: number) => String(n).padStart(2, "0");

/**
 * The six months up to the current local one, each with its profit in lira (0 where nothing was
 * sold), cut to start at the first month with a row but never to fewer than the last three.
 */
export function buildMonthlySeries(rows: readonly MonthlyProfitRow[], now: Date = new Date()): ChartPoint[] {
  const byMonth = new Map(rows.map((row) => [row.ym, row.profit ?? 0]));
  const points: ChartPoint[] = [];
  for (let k = chartMonths - 1; k >= 0; k--) {
    // Day 1 keeps the step back from landing on a month that has no such day.
    const first = new Date(now.getFullYear(), now.getMonth() - k, 1);
    const ym = `${first.getFullYear()}-${two(first.getMonth() + 1)}`;
    points.push({ label: shortMonthNames[first.getMonth()], ym, profit: (byMonth.get(ym) ?? 0) / 100 });
  }
  const firstPresent = points.findIndex((p) => byMonth.has(p.ym!));
  const latestStart = chartMonths - minChartMonths;
  const start = firstPresent < 0 ? latestStart : Math.min(firstPresent, latestStart);
  return points.slice(start);
}

/** Daily rows as points labelled with the two-digit day of the month, profit in lira. */
export function buildDailySeries(rows: readonly DailyProfitRow[]): ChartPoint[] {
  return rows.map((row) => ({ label: row.d.slice(8, 10), profit: (row.profit ?? 0) / 100 }));
}

export const compactNumberFormat = new Intl.NumberFormat("tr-TR", { notation: "compact", maximumFractionDigits: 1 });

/** An axis tick of a lira value: "0", the compact Turkish form otherwise, "***" in privacy mode. */
export function formatAxisValue(lira: number, hideMoney = false): string {
  if (hideMoney) return "***";
  if (lira === 0) return "0";
  return compactNumberFormat.format(lira);
}

export type StatTone = "default" | "success" | "danger" | "warning";

/** A profit's colour: nothing or zero is plain, a gain green, a loss red. */
export function kpiTone(value: number | null | undefined): StatTone {
  if (value === null || value === undefined || value === 0) return "default";
  return value > 0 ? "success" : "danger";
}

/** A figure that should draw the eye while anything is outstanding. */
export function warningWhenPositive(value: number | null | undefined): StatTone {
  return value !== null && value !== undefined && value > 0 ? "warning" : "default";
}

export const statToneClasses: Record<StatTone, string> = {
  default: "text-fg",
  success: "text-success",
  danger: "text-destructive",
  warning: "text-warning",
};

const marginFormat = new Intl.NumberFormat("tr-TR", { maximumFractionDigits: 1 });

export interface ProfitEstimate {
  totalCost: number;
  net: number | null;
  /** Percent of the sale price, or null without a positive sale price. */
  margin: number | null;
}

/** The calculator's figures in kuruş; an absent purchase or expense counts as 0, an absent sale as unknown. */
export function estimateProfit(purchase: number | null, expense: number | null, sale: number | null): ProfitEstimate {
  const totalCost = (purchase ?? 0) + (expense ?? 0);
  const net = sale === null ? null : sale - totalCost;
  const margin = sale !== null && sale > 0 && net !== null ? (net / sale) * 100 : null;
  return { totalCost, net, margin };
}

/** "%12,5": the margin in the Turkish number form with at most one decimal. */
export function formatMargin(margin: number): string {
  return "%" + marginFormat.format(margin);
}
