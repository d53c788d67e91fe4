import type { Ref } from "react";
import { classNames, formatDateTime, formatMoney } from "../../shell";
import { tillMethodLabel, type ProcessedTillRow } from "./till";

const columns = ["Tarih", "İşlem", "Telefon", "Açıklama", "Ödeme Türü", "Tutar", "Bakiye"];

/** The column captions; the screen list and the printout draw the same columns. */
export function TillHead({ className }: { className?: string }) {
  return (
    <thead className={className}>
      <tr className="border-b border-border text-left text-[11px] uppercase text-fg-muted">
        {columns.map((c) => (
          <th key={c} className={classNames("px-3 py-2 font-semibold", (c === "Tutar" || c === "Bakiye") && "text-right")}>
            {c}
          </th>
        ))}
      </tr>
    </thead>
  );
}

export interface TillRowProps {
  row: ProcessedTillRow;
  rowRef?: Ref<HTMLTableRowElement>;
  /** The row's place in a list drawn in part, so the list can measure it. */
  index?: number;
}

export function TillRow({ row, rowRef, index }: TillRowProps) {
  const incoming = row.direction === "in";
  return (
    <tr ref={rowRef} data-index={index} data-till-row={row.id} className="border-b border-border/60">
      <td className="whitespace-nowrap px-3 py-2">{formatDateTime(row.date)}</td>
      <td className="px-3 py-2">
        <span
          className={classNames(
            "rounded-full px-2 py-0.5 text-[11px] font-medium",
            incoming ? "bg-success/12 text-success" : "bg-destructive/12 text-destructive",
          )}
        >
          {incoming ? "Gelir" : "Gider"}
        </span>
      </td>
      <td className="px-3 py-2">
        {row.phone_label ? (
          <>
            <div className="font-semibold">{row.phone_label}</div>
            {row.imei && <div className="font-mono text-[10px] text-fg-muted">{row.imei}</div>}
          </>
        ) : (
          "—"
        )}
      </td>
      <td className="px-3 py-2">{row.note || "—"}</td>
      <td className="px-3 py-2">{tillMethodLabel(row.method)}</td>
      <td className={classNames("whitespace-nowrap px-3 py-2 text-right font-mono", incoming ? "text-success" : "text-destructive")}>
        {incoming ? "+" : "-"}
        {formatMoney(row.amount)}
      </td>
      <td className="whitespace-nowrap px-3 py-2 text-right font-mono">{formatMoney(row.balance)}</td>
    </tr>
  );
}

/** Every row of a list as one table, for the printout. */
export function TillTable({ rows }: { rows: readonly ProcessedTillRow[] }) {
  return (
    <table className="w-full border-collapse text-[12px]">
      <TillHead />
      <tbody>
        {rows.map((row) => (
          <TillRow key={row.id} row={row} />
        ))}
      </tbody>
    </table>
  );
}
