import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import {
  ArrowDownToLine,
  ArrowUpFromLine,
  Bookmark,
  ChevronDown,
  CircleDot,
  Inbox,
  Receipt,
  RotateCcw,
  ShieldAlert,
  Wrench,
  type LucideIcon,
} from "lucide-react";
import { Button, classNames, EmptyState, formatDateTime, formatMoneyMasked, ReadError, timelineEventLabels, useUiStore } from "../../shell";
import { recentVisibleCount } from "./figures";
import { dashboardQueries } from "./queries";

export const activityIcons: Readonly<Record<string, LucideIcon>> = {
  acquisition: ArrowDownToLine,
  sale: ArrowUpFromLine,
  expense: Receipt,
  part: Wrench,
  warranty_return: ShieldAlert,
  return: RotateCcw,
  reservation: Bookmark,
};

export const activityBadgeClasses: Readonly<Record<string, string>> = {
  acquisition: "bg-success/12 text-success",
  sale: "bg-destructive/12 text-destructive",
  expense: "bg-secondary/12 text-secondary",
  part: "bg-secondary/12 text-secondary",
  warranty_return: "bg-warning/12 text-warning",
  return: "bg-warning/12 text-warning",
  reservation: "bg-primary/12 text-primary",
};

export function RecentActivity({ hideMoney = false }: { hideMoney?: boolean }) {
  const recent = useQuery(dashboardQueries.recent);
  const openPhoneDrawer = useUiStore((s) => s.openPhoneDrawer);
  const [expanded, setExpanded] = useState(false);
  const rows = recent.data ?? [];
  const shown = expanded ? rows : rows.slice(0, recentVisibleCount);

  return (
    <section aria-label="Son İşlemler" className="min-w-0 rounded-[8px] border border-border bg-surface p-4">
      <h2 className="mb-3 text-[13px] font-semibold">Son İşlemler</h2>
      {recent.isError ? (
        <ReadError error={recent.error} />
      ) : rows.length === 0 ? (
        <EmptyState icon={Inbox} title="Henüz işlem yok" description="İlk alışınızı F2 ile kaydedin." />
      ) : (
        <>
          <ol className={classNames("flex flex-col", expanded && "max-h-[420px] overflow-y-auto")}>
            {shown.map((row, i) => {
              const Icon = activityIcons[row.event_type] ?? CircleDot;
              return (
                <li key={`${row.event_type}-${row.ref_id}-${row.date}-${i}`} className="relative">
                  {i < shown.length - 1 && <span aria-hidden className="absolute left-[15px] top-8 h-[calc(100%-24px)] w-px bg-border" />}
                  <button
                    type="button"
                    onClick={() => openPhoneDrawer(row.phone_id)}
                    className="flex w-full items-start gap-3 rounded-[6px] px-1 py-1.5 text-left hover:bg-surface-2/60"
                  >
                    <span
                      className={classNames(
                        "flex h-7 w-7 shrink-0 items-center justify-center rounded-full",
                        activityBadgeClasses[row.event_type] ?? "bg-surface-2 text-fg-muted",
                      )}
                    >
                      <Icon size={14} />
                    </span>
                    <span className="min-w-0 flex-1">
                      <span className="block truncate text-[13px]">
                        {timelineEventLabels[row.event_type] ?? row.event_type} <span className="text-fg-muted">{row.label}</span>
                      </span>
                      <span className="block text-[11px] text-fg-muted">{formatDateTime(row.date)}</span>
                    </span>
                    {row.amount !== null && row.amount > 0 && (
                      <span className="shrink-0 font-mono text-[12px]">{formatMoneyMasked(row.amount, hideMoney)}</span>
                    )}
                  </button>
                </li>
              );
            })}
          </ol>
          {rows.length > recentVisibleCount && (
            <Button variant="ghost" size="sm" className="mt-2 w-full" onClick={() => setExpanded((e) => !e)}>
              {expanded ? "Daha Az Göster" : "Tümünü Gör"}
              <ChevronDown size={14} className={classNames("transition-transform", expanded && "rotate-180")} />
            </Button>
          )}
        </>
      )}
    </section>
  );
}
