// A page's list of up to several hundred rows that draws only the rows in view (and a few beyond),
// so opening or searching a long list costs what a screenful costs. It keeps the table of the
// short lists: one table, its sticky header, the columns sized by the drawn rows, and spacer rows
// standing in for the rows above and below the view.
import { Fragment, useCallback, useLayoutEffect, useRef, useState, type FocusEvent, type Key, type ReactNode } from "react";
import { observeElementRect, useVirtualizer, type Range, type Rect, type Virtualizer } from "@tanstack/react-virtual";
import { ListHeader } from "./ListTable";

/** What the caller puts on its row's `<tr>`, so the list can measure the row and find it again. */
export interface ListRowPlace {
  ref: (row: HTMLTableRowElement | null) => void;
  "data-index": number;
}

/** The rows' ids key them, so a row keeps its measured height when rows arrive above it. */
export interface VirtualListTableProps<Row extends { id: Key }> {
  headers: readonly string[];
  right?: string | readonly string[];
  rows: readonly Row[];
  /** A row's usual height in px; each drawn row is measured, this only places the rows not drawn yet. */
  rowHeight: number;
  renderRow: (row: Row, place: ListRowPlace) => ReactNode;
  className?: string;
}

/** Rows drawn above and below the view, so a quick scroll or a Tab to the next row finds it drawn. */
const OVERSCAN = 10;

/**
 * A scroller that has not been laid out yet reports no height; a window's height of rows is drawn
 * meanwhile, so the list never shows empty while it has rows.
 */
function observeScrollerRect(instance: Virtualizer<HTMLDivElement, HTMLTableRowElement>, report: (rect: Rect) => void) {
  return observeElementRect(instance, (rect) => report(rect.height > 0 ? rect : { width: rect.width, height: window.innerHeight }));
}

/** A row that is not laid out measures nothing; it keeps its estimate rather than collapsing the list. */
function measureRow(row: HTMLTableRowElement, entry: ResizeObserverEntry | undefined, estimate: number) {
  const measured = entry?.borderBoxSize?.[0]?.blockSize ?? row.getBoundingClientRect().height;
  return measured > 0 ? Math.round(measured) : estimate;
}

/** The drawn range, plus the row holding the keyboard focus, which stays drawn wherever the view is. */
function withFocusedRow(range: Range, focused: number | null) {
  const start = Math.max(range.startIndex - range.overscan, 0);
  const end = Math.min(range.endIndex + range.overscan, range.count - 1);
  const indexes: number[] = [];
  for (let i = start; i <= end; i++) indexes.push(i);
  if (focused !== null && focused < range.count && (focused < start || focused > end)) {
    indexes.push(focused);
    indexes.sort((a, b) => a - b);
  }
  return indexes;
}

function Spacer({ height, columns }: { height: number; columns: number }) {
  return (
    <tr aria-hidden="true" data-list-spacer="" style={{ height }}>
      <td colSpan={columns} className="p-0" />
    </tr>
  );
}

function rowIndexOf(target: EventTarget | null) {
  const row = target instanceof Element ? target.closest("tr[data-index]") : null;
  return row ? Number(row.getAttribute("data-index")) : null;
}

export function VirtualListTable<Row extends { id: Key }>({
  headers,
  right,
  rows,
  rowHeight,
  renderRow,
  className = "min-h-0 flex-1 overflow-auto",
}: VirtualListTableProps<Row>) {
  const scroller = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLTableSectionElement>(null);
  const head = useRef<HTMLTableSectionElement>(null);
  // Where the first row starts inside the scroller (below the table's margin and header), and the
  // header's height, which covers the top of the view.
  const [offsets, setOffsets] = useState({ rowsTop: 0, header: 0 });
  // By id, so the focused row stays drawn also when rows arrive above it.
  const [focusedId, setFocusedId] = useState<Key | null>(null);

  useLayoutEffect(() => {
    const box = scroller.current;
    const first = body.current;
    if (!box || !first) return;
    const rowsTop = first.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
    const header = head.current?.getBoundingClientRect().height ?? 0;
    setOffsets((old) => (old.rowsTop === rowsTop && old.header === header ? old : { rowsTop, header }));
  }, []);

  const focused = focusedId === null ? -1 : rows.findIndex((row) => row.id === focusedId);
  const rangeExtractor = useCallback((range: Range) => withFocusedRow(range, focused < 0 ? null : focused), [focused]);
  const virtualizer = useVirtualizer<HTMLDivElement, HTMLTableRowElement>({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowHeight,
    getItemKey: (index) => rows[index].id,
    measureElement: (row, entry) => measureRow(row, entry, rowHeight),
    observeElementRect: observeScrollerRect,
    overscan: OVERSCAN,
    scrollMargin: offsets.rowsTop,
    scrollPaddingStart: offsets.header,
    rangeExtractor,
  });

  const items = virtualizer.getVirtualItems();
  // The rows' positions count from the scroller's top, the total from the first row.
  const listEnd = offsets.rowsTop + virtualizer.getTotalSize();
  const drawn: ReactNode[] = [];
  let cursor = offsets.rowsTop;
  for (const item of items) {
    if (item.start > cursor) drawn.push(<Spacer key={`gap-${item.index}`} height={item.start - cursor} columns={headers.length} />);
    drawn.push(
      <Fragment key={item.key}>{renderRow(rows[item.index], { ref: virtualizer.measureElement, "data-index": item.index })}</Fragment>,
    );
    cursor = item.end;
  }
  if (listEnd > cursor) drawn.push(<Spacer key="gap-end" height={listEnd - cursor} columns={headers.length} />);

  const onFocus = (e: FocusEvent) => {
    const index = rowIndexOf(e.target);
    setFocusedId(index === null ? null : (rows[index]?.id ?? null));
  };
  const onBlur = (e: FocusEvent) => {
    if (!body.current?.contains(e.relatedTarget as Node | null)) setFocusedId(null);
  };

  return (
    <div ref={scroller} className={className} data-list-scroller="">
      <table className="mt-2 w-full border-separate border-spacing-0 text-[13px]">
        <ListHeader ref={head} headers={headers} right={right} />
        <tbody ref={body} onFocus={onFocus} onBlur={onBlur}>
          {drawn}
        </tbody>
      </table>
    </div>
  );
}
