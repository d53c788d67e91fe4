import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { ChevronLeft, History, Trash2 } from "lucide-react";
import { Button, dbSelect, EmptyState, formatDateTime, formatMoneyMasked, ReadError, timelineEventLabels, useUiStore } from "../../shell";
import { DeleteArchiveDialogs } from "./DeleteArchiveDialogs";
import { MonthReportPanel, YearTotalsPanel } from "./ArchivePanels";
import {
  archiveYears,
  loadArchive,
  monthDailyProfitSql,
  monthEventsSql,
  monthKey,
  monthNames,
  weeklyProfit,
  yearTotals,
  type DailyProfitRow,
  type DeleteTarget,
} from "./archive";

interface EventRow {
  phone_id: number;
  date: string;
  event_type: string;
  amount: number | null;
  label: string;
}

function Section({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section aria-label={title} className="rounded-[8px] border border-border bg-surface p-4">
      <h2 className="mb-3 text-[13px] font-semibold">{title}</h2>
      {children}
    </section>
  );
}

function MonthDetail({ year, month, privacyMode }: { year: number; month: number; privacyMode: boolean }) {
  const key = monthKey(year, month);
  const openPhoneDrawer = useUiStore((s) => s.openPhoneDrawer);
  const daily = useQuery({ queryKey: ["history-daily", key], queryFn: () => dbSelect<DailyProfitRow>(monthDailyProfitSql, [key]) });
  const events = useQuery({ queryKey: ["history-events", key], queryFn: () => dbSelect<EventRow>(monthEventsSql, [key]) });
  const days = daily.data ?? [];
  const money = (v: number | null) => formatMoneyMasked(v ?? 0, privacyMode);

  return (
    <>
      <Section title="Haftalık Kâr">
        {daily.isError ? (
          <ReadError error={daily.error} />
        ) : days.length === 0 ? (
          <div className="text-[12px] text-fg-muted">Bu ayda satış yok.</div>
        ) : (
          <div className="grid grid-cols-2 gap-2 md:grid-cols-5">
            {weeklyProfit(days).map((w) => (
              <div key={w.week} className="rounded-[6px] bg-surface-2 p-2" data-week={w.week}>
                <div className="text-[11px] text-fg-muted">{w.week}. Hafta</div>
                <div className="font-mono text-[13px] font-semibold">{money(w.profit)}</div>
              </div>
            ))}
          </div>
        )}
      </Section>
      <Section title="Günlük Kâr">
        {daily.isError ? (
          <ReadError error={daily.error} />
        ) : days.length === 0 ? (
          <div className="text-[12px] text-fg-muted">Bu ayda satış yok.</div>
        ) : (
          <div className="grid grid-cols-4 gap-2 md:grid-cols-7">
            {days.map((d) => (
              <div key={d.d} className="rounded-[6px] bg-surface-2 p-2" data-day={d.d}>
                <div className="text-[11px] text-fg-muted">{d.d.slice(8, 10)}</div>
                <div className="font-mono text-[12px] font-semibold">{money(d.profit)}</div>
              </div>
            ))}
          </div>
        )}
      </Section>
      <Section title="İşlem Listesi">
        {events.isError ? (
          <ReadError error={events.error} />
        ) : (events.data ?? []).length === 0 ? (
          <div className="text-[12px] text-fg-muted">Bu ayda işlem yok.</div>
        ) : (
          <div className="flex flex-col">
            {(events.data ?? []).map((e, i) => (
              <button
                key={i}
                type="button"
                data-event={e.event_type}
                onClick={() => openPhoneDrawer(e.phone_id)}
                className="flex items-center justify-between gap-3 rounded-[6px] px-2 py-1.5 text-left text-[13px] hover:bg-surface-2/60"
              >
                <span className="min-w-0 truncate">
                  {timelineEventLabels[e.event_type] ?? e.event_type} <span className="text-fg-muted">{e.label}</span>
                </span>
                <span className="flex shrink-0 items-center gap-3">
                  <span className="text-[11px] text-fg-muted">{formatDateTime(e.date)}</span>
                  {e.amount !== null && e.amount > 0 && <span className="font-mono text-[12px]">{money(e.amount)}</span>}
                </span>
              </button>
            ))}
          </div>
        )}
      </Section>
    </>
  );
}

export function ReportArchivePage() {
  const queryClient = useQueryClient();
  const privacyMode = useUiStore((s) => s.privacyMode);
  const reports = useQuery({ queryKey: ["history-reports"], queryFn: loadArchive });
  const [selectedYear, setSelectedYear] = useState<number | null>(null);
  const [selectedMonth, setSelectedMonth] = useState<number | null>(null);
  const [target, setTarget] = useState<DeleteTarget | null>(null);

  const rows = reports.data ?? [];
  const years = archiveYears(rows);
  const yearRows = rows.filter((r) => r.year === selectedYear);
  const monthRow = yearRows.find((r) => r.month === selectedMonth) ?? null;
  const money = (v: number) => formatMoneyMasked(v, privacyMode);

  async function afterDelete(done: DeleteTarget) {
    if (done.kind === "month" && done.year === selectedYear && done.month === selectedMonth) setSelectedMonth(null);
    if (done.kind === "year" && done.year === selectedYear) {
      setSelectedYear(null);
      setSelectedMonth(null);
    }
    if (done.kind === "all") {
      setSelectedYear(null);
      setSelectedMonth(null);
    }
    setTarget(null);
    await queryClient.invalidateQueries({ queryKey: ["history-reports"] });
  }

  function back() {
    if (selectedMonth !== null) setSelectedMonth(null);
    else setSelectedYear(null);
  }

  let body: React.ReactNode;
  if (reports.isPending) {
    body = <div className="text-[13px] text-fg-muted">Yükleniyor…</div>;
  } else if (reports.isError) {
    body = <ReadError error={reports.error} />;
  } else if (rows.length === 0) {
    body = (
      <EmptyState
        icon={History}
        title="Henüz geçmiş rapor yok"
        description="Bir ay tamamlandığında (bir sonraki ay başladığında) burada otomatik olarak görünecek."
      />
    );
  } else if (selectedYear === null) {
    body = (
      <div className="grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-4">
        {years.map((year) => {
          const of = rows.filter((r) => r.year === year);
          return (
            <button
              key={year}
              type="button"
              data-year={year}
              onClick={() => setSelectedYear(year)}
              className="rounded-[8px] border border-border bg-surface p-4 text-left hover:border-border-strong"
            >
              <div className="text-[24px] font-semibold">{year}</div>
              <div className="text-[12px] text-fg-muted">{of.length} ay</div>
              <div className="mt-1 font-mono text-[14px] font-semibold">{money(yearTotals(of).total_profit)}</div>
            </button>
          );
        })}
      </div>
    );
  } else if (selectedMonth === null || !monthRow) {
    body = (
      <>
        <YearTotalsPanel totals={yearTotals(yearRows)} privacyMode={privacyMode} />
        <div className="grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-4">
          {yearRows.map((r) => (
            <div key={r.month} data-month={r.month} className="flex items-start rounded-[8px] border border-border bg-surface">
              <button type="button" onClick={() => setSelectedMonth(r.month)} className="min-w-0 flex-1 p-3 text-left">
                <div className="text-[14px] font-semibold">{monthNames[r.month - 1]}</div>
                <div className="text-[12px] text-fg-muted">
                  {money(r.total_profit)} kâr · {r.phones_sold} satış
                </div>
              </button>
              <Button
                variant="ghost"
                size="icon"
                aria-label={`${monthNames[r.month - 1]} ${r.year} raporunu sil`}
                className="m-1 text-destructive hover:text-destructive"
                onClick={() => setTarget({ kind: "month", year: r.year, month: r.month })}
              >
                <Trash2 size={14} />
              </Button>
            </div>
          ))}
        </div>
        <div>
          <Button variant="outline" onClick={() => setTarget({ kind: "year", year: selectedYear })}>
            <Trash2 size={14} /> {selectedYear} Yılını Sil
          </Button>
        </div>
      </>
    );
  } else {
    body = (
      <>
        <MonthReportPanel row={monthRow} privacyMode={privacyMode} />
        <MonthDetail year={monthRow.year} month={monthRow.month} privacyMode={privacyMode} />
        <div>
          <Button variant="destructive" onClick={() => setTarget({ kind: "month", year: monthRow.year, month: monthRow.month })}>
            <Trash2 size={14} /> Bu Ayı Sil
          </Button>
        </div>
      </>
    );
  }

  return (
    <div className="h-full overflow-y-auto p-5">
      <div className="mx-auto flex max-w-[1400px] flex-col gap-4">
        <div className="flex items-center justify-between gap-3">
          <div className="flex items-center gap-2">
            {selectedYear !== null && (
              <Button variant="ghost" size="icon" aria-label="Geri" onClick={back}>
                <ChevronLeft size={16} />
              </Button>
            )}
            <History size={18} className="text-primary" />
            <h1 className="text-[16px] font-semibold">
              Geçmiş Raporlar
              {selectedYear !== null && <span className="text-fg-muted"> / {selectedYear}</span>}
              {selectedYear !== null && selectedMonth !== null && <span className="text-fg-muted"> / {monthNames[selectedMonth - 1]}</span>}
            </h1>
          </div>
          {rows.length > 0 && (
            <Button variant="destructive" size="sm" onClick={() => setTarget({ kind: "all" })}>
              <Trash2 size={14} /> Tüm Geçmişi Sil
            </Button>
          )}
        </div>
        {body}
      </div>
      <DeleteArchiveDialogs target={target} onClose={() => setTarget(null)} onDeleted={afterDelete} />
    </div>
  );
}
