import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "react-router";
import {
  Award,
  CalendarDays,
  CalendarRange,
  Eye,
  EyeOff,
  HandCoins,
  Package,
  ShieldAlert,
  ShieldCheck,
  ShoppingCart,
  Smartphone,
  TrendingUp,
  Wallet,
  type LucideIcon,
} from "lucide-react";
import { classNames, formatMoneyMasked, onDemand, ReadError, retriedChunk, useUiStore } from "../../shell";
import { StatCard } from "./StatCard";
import { ChartsPlaceholder } from "./ChartPanel";
import { ProfitCalculator } from "./ProfitCalculator";
import { RecentActivity } from "./RecentActivity";
import { kpiTone, warningWhenPositive, type StatTone } from "./figures";
import { dashboardQueries, type DashboardKpis, type TopProfitBrand } from "./queries";
import profitChartsChunk from "./ProfitCharts?chunk-url";

interface CardSpec {
  icon: LucideIcon;
  label: string;
  value: string;
  unit?: string;
  tone: StatTone;
  to: string;
  state?: unknown;
}

// The charts bring the chart library, the largest part of the page: they come in a chunk of their
// own, loaded once the figures are drawn, and asked for at an address of its own on a retry.
const ProfitCharts = onDemand(
  retriedChunk("ProfitCharts", () => import("./ProfitCharts"), profitChartsChunk, "ProfitCharts"),
  "ProfitCharts",
  ChartsPlaceholder,
);

function cardSpecs(k: Partial<DashboardKpis>, brand: TopProfitBrand | null, hide: boolean): CardSpec[] {
  const money = (v: number | null | undefined) => formatMoneyMasked(v ?? 0, hide);
  const count = (v: number | null | undefined) => String(v ?? 0);
  return [
    { icon: Wallet, label: "Kasadaki Nakit", value: money(k.cash_balance), tone: "default", to: "/kasa" },
    { icon: TrendingUp, label: "Bugünkü Kâr", value: money(k.today_profit), tone: kpiTone(k.today_profit), to: "/kasa" },
    {
      icon: ShoppingCart,
      label: "Bugünkü Satış",
      value: money(k.today_sales_total),
      unit: `${count(k.today_sales_count)} adet`,
      tone: "default",
      to: "/satislar",
    },
    {
      icon: HandCoins,
      label: "Bekleyen Tahsilat",
      value: money(k.pending_collection),
      tone: warningWhenPositive(k.pending_collection),
      to: "/bekleyen-odemeler",
    },
    { icon: Smartphone, label: "Stoktaki Telefon", value: count(k.stock_count), unit: "adet", tone: "default", to: "/telefonlar" },
    { icon: Package, label: "Toplam Stok Değeri", value: money(k.stock_value), tone: "default", to: "/telefonlar" },
    { icon: Smartphone, label: "Toplam Telefon", value: count(k.total_phones), unit: "adet", tone: "default", to: "/telefonlar" },
    { icon: ShieldCheck, label: "Bekleyen Garanti", value: count(k.pending_warranty), unit: "adet", tone: "default", to: "/garanti" },
    {
      icon: ShieldAlert,
      label: "Yakında Bitecek Garanti",
      value: count(k.warranty_soon),
      unit: "adet · 30 gün",
      tone: warningWhenPositive(k.warranty_soon),
      to: "/garanti",
      state: { soon: true },
    },
    {
      icon: Award,
      label: "En Kârlı Marka",
      value: brand ? brand.brand : "—",
      unit: brand ? formatMoneyMasked(brand.profit ?? 0, hide) : undefined,
      tone: "default",
      to: "/satislar",
    },
    { icon: CalendarRange, label: "Bu Hafta Kâr", value: money(k.week_profit), tone: kpiTone(k.week_profit), to: "/kasa" },
    { icon: CalendarDays, label: "Bu Ay Net Kar", value: money(k.month_profit), tone: kpiTone(k.month_profit), to: "/kasa" },
  ];
}

const cardRows = [
  [0, 5],
  [5, 10],
  [10, 12],
] as const;

export function DashboardPage() {
  const navigate = useNavigate();
  const privacyMode = useUiStore((s) => s.privacyMode);
  const togglePrivacyMode = useUiStore((s) => s.togglePrivacyMode);
  const kpis = useQuery(dashboardQueries.kpis);
  const topBrand = useQuery(dashboardQueries.topBrand);
  const cards = cardSpecs(kpis.data ?? {}, topBrand.data ?? null, privacyMode);

  return (
    <div className="h-full overflow-y-auto p-5">
      <div className="mx-auto flex max-w-[1400px] flex-col gap-4">
        <div className="flex justify-end">
          <button
            type="button"
            aria-pressed={privacyMode}
            title={privacyMode ? "Gizlilik Modunu kapat" : "Gizlilik Modunu aç"}
            onClick={togglePrivacyMode}
            className={classNames(
              "inline-flex h-8 items-center gap-1.5 rounded-[6px] border px-3 text-[12px] font-medium transition-colors",
              privacyMode
                ? "border-primary bg-primary text-on-primary"
                : "border-border-strong bg-surface text-fg-muted hover:bg-surface-2",
            )}
          >
            {privacyMode ? <EyeOff size={14} /> : <Eye size={14} />}
            Gizlilik
          </button>
        </div>
        {kpis.isError && <ReadError error={kpis.error} />}
        {topBrand.isError && <ReadError error={topBrand.error} />}
        {!kpis.isError &&
          cardRows.map(([from, to]) => (
            <div key={from} className="grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-5">
              {cards.slice(from, to).map((card, i) => (
                <StatCard
                  key={card.label}
                  icon={card.icon}
                  label={card.label}
                  value={card.value}
                  unit={card.unit}
                  tone={card.tone}
                  index={from + i}
                  onClick={() => navigate(card.to, card.state === undefined ? undefined : { state: card.state })}
                />
              ))}
            </div>
          ))}
        {/* The charts wait for the figures: their chunk, their statements and their drawing would
            otherwise hold up the figures' answer on a large shop. */}
        {kpis.isPending ? <ChartsPlaceholder /> : <ProfitCharts hideMoney={privacyMode} />}
        <div className="grid grid-cols-1 gap-3 lg:grid-cols-2">
          <ProfitCalculator />
          <RecentActivity hideMoney={privacyMode} />
        </div>
      </div>
    </div>
  );
}
