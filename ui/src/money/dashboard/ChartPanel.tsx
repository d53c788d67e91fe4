// The frame of the dashboard's two charts, kept apart from the charts themselves so that the page
// can draw it, empty, while the charts' chunk is still coming.
import type { ReactNode } from "react";

export const plotHeight = 260;

/** A chart's box with its title; without a title it keeps the title's line, empty. */
export function ChartPanel({ title, children }: { title?: string; children?: ReactNode }) {
  return (
    <section aria-label={title} className="min-w-0 rounded-[8px] border border-border bg-surface p-4">
      <h2 className="mb-3 text-[13px] font-semibold">{title ?? "\u00a0"}</h2>
      {children}
    </section>
  );
}

/** Both charts' boxes, empty and of their full height, until the charts are there. */
export function ChartsPlaceholder() {
  return (
    <div className="grid grid-cols-1 gap-3 lg:grid-cols-2" aria-busy="true" data-testid="charts-loading">
      <ChartPanel>
        <div style={{ height: plotHeight }} />
      </ChartPanel>
      <ChartPanel>
        <div style={{ height: plotHeight }} />
      </ChartPanel>
    </div>
  );
}
