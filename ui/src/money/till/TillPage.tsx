import { useEffect, useMemo, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { FileDown, FileSpreadsheet, Minus, Plus, Printer, Search, Wallet } from "lucide-react";
import { messageOf, webviewPrint } from "../../bridge";
import { Button, classNames, formatMoney, Input, ReadError, useUiStore } from "../../shell";
import { ManualEntryDialog } from "./ManualEntryDialog";
import { TillPrintout } from "./TillPrintout";
import { TillTable } from "./TillTable";
import { saveDayEndReport } from "./dayEndReport";
import { tillEntriesQuery } from "./queries";
import {
  buildTillCsv,
  filterTillRows,
  localTimeText,
  processTillRows,
  tillCsvFileName,
  tillKpis,
  tillPeriods,
  tillScreenLimit,
  type TillPeriod,
} from "./till";

/** Hands a text to the web view as a download; the shell files it in the Downloads folder. */
function downloadText(text: string, fileName: string, type: string) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The download has taken its copy once the click has been handled.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

function Figure({ label, value, tone }: { label: string; value: number; tone?: string }) {
  return (
    <div className="rounded-[8px] border border-border bg-surface p-3">
      <div className="text-[12px] text-fg-muted">{label}</div>
      <div className={classNames("mt-1 font-mono text-[18px] font-semibold", tone)}>{formatMoney(value)}</div>
    </div>
  );
}

export function TillPage() {
  const toast = useUiStore((s) => s.toast);
  const entries = useQuery(tillEntriesQuery);
  const [period, setPeriod] = useState<TillPeriod>("today");
  const [search, setSearch] = useState("");
  const [dialog, setDialog] = useState<"in" | "out" | null>(null);
  const [printing, setPrinting] = useState<string | null>(null);

  const processed = useMemo(() => processTillRows(entries.data ?? []), [entries.data]);
  const kpis = useMemo(() => tillKpis(entries.data ?? []), [entries.data]);
  const filtered = useMemo(() => filterTillRows(processed, period, search), [processed, period, search]);
  const shown = filtered.length > tillScreenLimit ? filtered.slice(0, tillScreenLimit) : filtered;

  // The printout exists only while the dialog is up: at a hundred thousand rows it would otherwise
  // weigh on every render of the page.
  useEffect(() => {
    if (printing === null) return;
    let done = false;
    webviewPrint()
      .catch((reason) => toast({ kind: "error", title: `Yazdırılamadı: ${messageOf(reason)}` }))
      .finally(() => {
        if (!done) setPrinting(null);
      });
    return () => {
      done = true;
    };
  }, [printing, toast]);

  function exportCsv() {
    if (filtered.length === 0) {
      toast({ kind: "info", title: "Aktarılacak veri bulunamadı." });
      return;
    }
    downloadText(buildTillCsv(filtered), tillCsvFileName(period), "text/csv;charset=utf-8;");
  }

  return (
    <div className="flex h-full flex-col overflow-y-auto p-5">
      <div className="mx-auto flex w-full max-w-[1400px] flex-col gap-4">
        <div className="flex flex-wrap items-center justify-between gap-3">
          <div className="flex items-center gap-2">
            <Wallet size={18} className="text-primary" />
            <div>
              <h1 className="text-[16px] font-semibold">Kasa</h1>
              <div className="text-[12px] text-fg-muted">Günlük para akış takibi ve raporlama</div>
            </div>
          </div>
          <div className="flex gap-2">
            <Button className="bg-success text-white hover:bg-success hover:opacity-90" onClick={() => setDialog("in")}>
              <Plus size={14} /> Gelir Ekle
            </Button>
            <Button variant="destructive" onClick={() => setDialog("out")}>
              <Minus size={14} /> Gider Ekle
            </Button>
          </div>
        </div>

        {entries.isError ? (
          <ReadError error={entries.error} />
        ) : (
          <div className="grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-5" data-testid="till-figures">
            <Figure label="Kasadaki Nakit" value={kpis.cashBalance} />
            <Figure label="Bugünkü Tahsilat" value={kpis.todayIncome} tone="text-success" />
            <Figure label="Bugünkü Ödeme" value={kpis.todayExpense} tone="text-destructive" />
            <Figure label="Bu Ay Tahsilat" value={kpis.monthIncome} />
            <Figure label="Bu Ay Ödeme" value={kpis.monthExpense} />
          </div>
        )}

        <div className="flex flex-wrap items-center gap-2">
          <div className="flex gap-1" role="group" aria-label="Dönem">
            {tillPeriods.map((p) => (
              <Button
                key={p.key}
                size="sm"
                variant={period === p.key ? "primary" : "outline"}
                aria-pressed={period === p.key}
                onClick={() => setPeriod(p.key)}
              >
                {p.label}
              </Button>
            ))}
          </div>
          <div className="relative min-w-[220px] flex-1">
            <Search size={14} className="pointer-events-none absolute left-2.5 top-1/2 -translate-y-1/2 text-fg-muted" />
            <Input
              className="pl-8"
              value={search}
              placeholder="Telefon, IMEI veya açıklama ara…"
              onChange={(e) => setSearch(e.target.value)}
            />
          </div>
          <Button size="sm" variant="outline" title="Excel (CSV) olarak aktar" onClick={exportCsv}>
            <FileSpreadsheet size={14} /> Excel
          </Button>
          <Button size="sm" variant="outline" title="Rapor olarak yazdır / PDF kaydet" onClick={() => setPrinting(localTimeText())}>
            <Printer size={14} /> Yazdır
          </Button>
          <Button size="sm" variant="outline" title="Gün Sonu Raporu (PDF)" onClick={() => void saveDayEndReport(toast)}>
            <FileDown size={14} /> Gün Sonu PDF
          </Button>
        </div>

        <div className="rounded-[8px] border border-border bg-surface">
          {entries.isPending ? (
            <div className="flex flex-col gap-2 p-3" data-testid="till-loading">
              {Array.from({ length: 8 }, (_, i) => (
                <div key={i} className="h-8 animate-pulse rounded-[6px] bg-surface-2" />
              ))}
            </div>
          ) : entries.isError ? null : filtered.length === 0 ? (
            <div className="py-14 text-center">
              <div className="text-[14px] font-medium">Kasa hareketi bulunamadı.</div>
              <div className="mt-1 text-[12px] text-fg-muted">Filtre kriterlerini değiştirebilir veya manuel hareket ekleyebilirsiniz.</div>
            </div>
          ) : (
            <TillTable rows={shown} />
          )}
        </div>
        {filtered.length > tillScreenLimit && (
          <div className="text-center text-[12px] text-fg-muted">
            Performans için en son 500 hareket gösteriliyor. Tüm hareketler Excel/Yazıcı raporunda mevcuttur.
          </div>
        )}
      </div>
      <ManualEntryDialog direction={dialog} onClose={() => setDialog(null)} />
      {printing !== null && (
        <TillPrintout period={period} rows={filtered} cashBalance={kpis.cashBalance} printedAt={printing} />
      )}
    </div>
  );
}
