import { useEffect, useRef, useState } from "react";
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { useVirtualizer } from "@tanstack/react-virtual";
import { FileDown, FileSpreadsheet, Minus, Plus, Printer, Search, Wallet } from "lucide-react";
import { appVersion, messageOf, webviewPrint } from "../../bridge";
import { Button, classNames, formatMoney, Input, ReadError, useUiStore } from "../../shell";
import { ManualEntryDialog } from "./ManualEntryDialog";
import { TillPrintout } from "./TillPrintout";
import { TillHead, TillRow } from "./TillTable";
import { saveDayEndReport } from "./dayEndReport";
import { readTillList, tillFiguresQuery, tillScreenQuery, type TillList as ReadList } from "./queries";
import { buildTillCsv, localTimeText, tillCsvFileName, tillPeriods, tillScreenLimit, type ProcessedTillRow, type TillPeriod } from "./till";

/**
 * Hands a text to the web view as a download; the shell files it in the Downloads folder. The
 * link is clicked in a hidden frame of its own: the web view forgets a frame's download whose start
 * it has not yet decided as soon as that frame navigates again, so a second export (or any
 * navigation of the page) right after the first, on a busy machine, would lose the first file.
 * Taking the frame away before that decision drops the download the same way, however late the
 * window decides (a window busy with its start, or with a long command, decides late). So the
 * frame, and the blob's address with it, go once the window has answered a call made after the
 * click: the window takes the frame's navigation first, in the order the page sent them, and
 * decides it on the way, and from then on the download is the web view's own.
 */
async function downloadText(text: string, fileName: string, type: string): Promise<void> {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const frame = document.createElement("iframe");
  frame.hidden = true;
  document.body.appendChild(frame);
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  // Moved into the frame's document, the link navigates the frame, not the page.
  (frame.contentDocument?.body ?? document.body).appendChild(link);
  link.click();
  try {
    await appVersion();
  } catch {
    // Outside the window there is no download to wait for.
  } finally {
    frame.remove();
    URL.revokeObjectURL(url);
  }
}

function Figure({ label, value, tone }: { label: string; value: number; tone?: string }) {
  return (
    <div className="rounded-[8px] border border-border bg-surface p-3">
      <div className="text-[12px] text-fg-muted">{label}</div>
      <div className={classNames("mt-1 font-mono text-[18px] font-semibold", tone)}>{formatMoney(value)}</div>
    </div>
  );
}

/** The list on screen; only the rows in view and a few around them are drawn. */
function TillList({ rows }: { rows: readonly ProcessedTillRow[] }) {
  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 37,
    getItemKey: (index) => rows[index].id,
    overscan: 12,
    // Until the list has been measured, draw as if it were a window's height, so the first rows
    // appear in the first frame.
    initialRect: { width: 0, height: 800 },
  });
  const items = virtual.getVirtualItems();
  const above = items.length > 0 ? items[0].start : 0;
  const below = items.length > 0 ? virtual.getTotalSize() - items[items.length - 1].end : 0;
  return (
    // A stop of the Tab key of its own, so that the arrows and Page keys scroll the list.
    <div
      ref={scroller}
      // Its box clips anything drawn outside it: the ring of the focus is drawn inside.
      className="min-h-0 overflow-y-auto focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring"
      data-testid="till-list"
      role="region"
      aria-label="Kasa hareketleri"
      tabIndex={0}
    >
      <table className="w-full border-collapse text-[12px]" aria-rowcount={rows.length + 1}>
        <TillHead className="sticky top-0 z-[1] bg-surface" />
        <tbody>
          {above > 0 && <tr aria-hidden style={{ height: above }} />}
          {items.map((item) => (
            <TillRow key={item.key} row={rows[item.index]} index={item.index} rowRef={virtual.measureElement} />
          ))}
          {below > 0 && <tr aria-hidden style={{ height: below }} />}
        </tbody>
      </table>
    </div>
  );
}

interface Printing {
  period: TillPeriod;
  rows: ProcessedTillRow[];
  cashBalance: number;
  printedAt: string;
}

/**
 * The debounce of the search text before the list is read for it. A newer key aborts the read at
 * once, so the debounce need not outlast a person's next key: it only saves the reads of keys that
 * come in a burst (a paste, a scanner). A read that a newer key superseded is cancelled in the
 * database when the next read begins; while two reads are still in flight, the next waits for one
 * of them, up to the longest delay.
 */
const SEARCH_DEBOUNCE = { debounceMs: 40, maxDelayMs: 150 } as const;

const noFigures = { cashBalance: 0, todayIncome: 0, todayExpense: 0, monthIncome: 0, monthExpense: 0 };

export function TillPage() {
  const toast = useUiStore((s) => s.toast);
  const [period, setPeriod] = useState<TillPeriod>("today");
  const [search, setSearch] = useState("");
  const [dialog, setDialog] = useState<"in" | "out" | null>(null);
  const [printing, setPrinting] = useState<Printing | null>(null);
  const [reading, setReading] = useState(false);
  const figures = useQuery(tillFiguresQuery());
  // While another period or search is read, the last list stays on screen.
  const screen = useQuery({ ...tillScreenQuery(period, search, SEARCH_DEBOUNCE), placeholderData: keepPreviousData });

  const failed = figures.isError ? figures.error : screen.isError ? screen.error : null;
  const kpis = figures.data ?? noFigures;
  const count = screen.data?.count ?? 0;
  // Reports are made only from figures and rows that were read; a failed or unfinished read
  // would print zeros as if the till were empty.
  const readable = failed === null && figures.isSuccess && screen.isSuccess && !reading && printing === null;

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

  /**
   * The whole filtered list with the cash in the till, read afresh in one reading for a report; a
   * failed read is said, never shown as empty.
   */
  async function wholeList(): Promise<ReadList | null> {
    setReading(true);
    try {
      return await readTillList(period, search, -1);
    } catch (reason) {
      toast({ kind: "error", title: `Veriler okunamadı: ${messageOf(reason)}` });
      return null;
    } finally {
      setReading(false);
    }
  }

  async function exportCsv() {
    const list = await wholeList();
    if (list === null) return;
    if (list.rows.length === 0) {
      toast({ kind: "info", title: "Aktarılacak veri bulunamadı." });
      return;
    }
    await downloadText(buildTillCsv(list.rows), tillCsvFileName(period), "text/csv;charset=utf-8;");
  }

  async function print() {
    const list = await wholeList();
    if (list === null) return;
    setPrinting({ period, rows: list.rows, cashBalance: list.cashBalance ?? 0, printedAt: localTimeText() });
  }
  return (
    <div className="flex h-full flex-col overflow-y-auto p-5">
      <div className="mx-auto flex min-h-0 w-full max-w-[1400px] flex-1 flex-col gap-4">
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

        {failed !== null ? (
          <ReadError error={failed} />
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
          <Button size="sm" variant="outline" title="Excel (CSV) olarak aktar" disabled={!readable} onClick={() => void exportCsv()}>
            <FileSpreadsheet size={14} /> Excel
          </Button>
          <Button size="sm" variant="outline" title="Rapor olarak yazdır / PDF kaydet" disabled={!readable} onClick={() => void print()}>
            <Printer size={14} /> Yazdır
          </Button>
          <Button
            size="sm"
            variant="outline"
            title="Gün Sonu Raporu (PDF)"
            disabled={!readable}
            onClick={() => void saveDayEndReport(toast)}
          >
            <FileDown size={14} /> Gün Sonu PDF
          </Button>
        </div>

        {/* The list takes the height left under the filters and scrolls within it. */}
        <div className="flex min-h-[200px] flex-col overflow-hidden rounded-[8px] border border-border bg-surface">
          {screen.isPending ? (
            <div className="flex flex-col gap-2 p-3" data-testid="till-loading">
              {Array.from({ length: 8 }, (_, i) => (
                <div key={i} className="h-8 animate-pulse rounded-[6px] bg-surface-2" />
              ))}
            </div>
          ) : failed !== null ? null : count === 0 ? (
            <div className="py-14 text-center">
              <div className="text-[14px] font-medium">Kasa hareketi bulunamadı.</div>
              <div className="mt-1 text-[12px] text-fg-muted">Filtre kriterlerini değiştirebilir veya manuel hareket ekleyebilirsiniz.</div>
            </div>
          ) : (
            <TillList rows={screen.data?.rows ?? []} />
          )}
        </div>
        {failed === null && count > tillScreenLimit && (
          <div className="text-center text-[12px] text-fg-muted">
            Performans için en son 500 hareket gösteriliyor. Tüm hareketler Excel/Yazıcı raporunda mevcuttur.
          </div>
        )}
      </div>
      <ManualEntryDialog direction={dialog} onClose={() => setDialog(null)} />
      {printing !== null && (
        <TillPrintout period={printing.period} rows={printing.rows} cashBalance={printing.cashBalance} printedAt={printing.printedAt} />
      )}
    </div>
  );
}
