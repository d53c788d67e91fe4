// The pieces the three list pages share: the loading placeholders and the table frame.
import type { ReactNode } from "react";

import { classNames } from "../shell";

export function PlaceholderRows({ count, testId }: { count: number; testId: string }) {
  return (
    <div className="flex flex-col gap-2" data-testid={testId}>
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className="h-9 animate-pulse rounded-[6px] bg-surface-2" />
      ))}
    </div>
  );
}

export interface DataTableProps {
  headers: readonly string[];
  /** Headers whose column holds amounts, aligned to the right. */
  numeric?: readonly string[];
  children: ReactNode;
}

/** A scrolling table with a sticky header row; the body rows are the caller's. */
export function DataTable({ headers, numeric = [], children }: DataTableProps) {
  return (
    <div className="min-h-0 flex-1 overflow-auto rounded-[8px] border border-border bg-surface">
      <table className="w-full text-[13px]">
        <thead className="sticky top-0 bg-surface-2 text-left text-[11px] uppercase tracking-wide text-fg-muted">
          <tr>
            {headers.map((h) => (
              <th key={h} className={classNames("px-3 py-2 font-semibold", numeric.includes(h) && "text-right")}>
                {h}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>{children}</tbody>
      </table>
    </div>
  );
}
