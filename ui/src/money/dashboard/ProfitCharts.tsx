import { useQuery } from "@tanstack/react-query";
import { Bar, BarChart, CartesianGrid, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { formatMoneyMasked, ReadError } from "../../shell";
import { buildDailySeries, buildMonthlySeries, chartMonths, formatAxisValue, type ChartPoint } from "./figures";
import { dashboardQueries } from "./queries";
import { ChartPanel, plotHeight } from "./ChartPanel";

interface ChartTooltipProps {
  active?: boolean;
  payload?: ReadonlyArray<{ payload?: ChartPoint }>;
  hideMoney: boolean;
}

/** The hover box of both charts: the point's label and its money. */
export function ChartTooltip({ active, payload, hideMoney }: ChartTooltipProps) {
  const point = payload?.[0]?.payload;
  if (!active || !point) return null;
  return (
    <div className="rounded-[6px] border border-border bg-surface px-2.5 py-1.5 text-[12px] shadow-md">
      <div className="text-fg-muted">{point.label}</div>
      <div className="font-mono font-semibold">{formatMoneyMasked(Math.round(point.profit * 100), hideMoney)}</div>
    </div>
  );
}

function EmptyChart({ text }: { text: string }) {
  return (
    <div className="flex items-center justify-center text-center text-[12px] text-fg-muted" style={{ height: plotHeight }}>
      {text}
    </div>
  );
}

const axisTick = { fontSize: 11, fill: "var(--fg-muted)" };

export function ProfitCharts({ hideMoney = false }: { hideMoney?: boolean }) {
  const monthly = useQuery(dashboardQueries.monthly);
  const daily = useQuery(dashboardQueries.daily);
  const series = buildMonthlySeries(monthly.data ?? []);
  const days = buildDailySeries(daily.data ?? []);
  const tick = (value: number) => formatAxisValue(value, hideMoney);
  const tooltip = <ChartTooltip hideMoney={hideMoney} />;
  const monthCount = series.length === chartMonths ? chartMonths : series.length;

  return (
    <div className="grid grid-cols-1 gap-3 lg:grid-cols-2">
      <ChartPanel title={`Son ${monthCount} Ay Kâr`}>
        {monthly.isError ? (
          <ReadError error={monthly.error} />
        ) : (monthly.data ?? []).length === 0 ? (
          <EmptyChart text="Henüz kâr verisi yok. İlk satıştan sonra burada trend görünecek." />
        ) : (
          <div data-chart="monthly" style={{ height: plotHeight }}>
            <ResponsiveContainer width="100%" height={plotHeight}>
              <BarChart data={series} margin={{ top: 8, right: 8, bottom: 0, left: 0 }}>
                <CartesianGrid vertical={false} stroke="var(--border)" />
                <XAxis dataKey="label" tick={axisTick} axisLine={false} tickLine={false} />
                <YAxis tickFormatter={tick} tick={axisTick} axisLine={false} tickLine={false} width={56} />
                <Tooltip content={tooltip} cursor={{ fill: "var(--surface-2)" }} />
                <Bar dataKey="profit" fill="var(--primary)" radius={[4, 4, 0, 0]} maxBarSize={22} isAnimationActive={false} />
              </BarChart>
            </ResponsiveContainer>
          </div>
        )}
      </ChartPanel>
      <ChartPanel title="Bu Ay Günlük Kâr">
        {daily.isError ? (
          <ReadError error={daily.error} />
        ) : days.length === 0 ? (
          <EmptyChart text="Bu ay henüz satış yok." />
        ) : (
          <div data-chart="daily" style={{ height: plotHeight }}>
            <ResponsiveContainer width="100%" height={plotHeight}>
              <LineChart data={days} margin={{ top: 8, right: 8, bottom: 0, left: 0 }}>
                <CartesianGrid vertical={false} stroke="var(--border)" />
                <XAxis dataKey="label" tick={axisTick} axisLine={false} tickLine={false} />
                <YAxis tickFormatter={tick} tick={axisTick} axisLine={false} tickLine={false} width={56} />
                <Tooltip content={tooltip} />
                <Line type="monotone" dataKey="profit" stroke="var(--success)" strokeWidth={2} dot={false} isAnimationActive={false} />
              </LineChart>
            </ResponsiveContainer>
          </div>
        )}
      </ChartPanel>
    </div>
  );
}
