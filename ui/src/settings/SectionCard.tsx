import type { ReactNode } from "react";

/** One card of the settings page: a bordered surface with a small upper-case heading. */
export function SectionCard({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section aria-label={title} className="rounded-[8px] border border-border bg-surface p-4">
      <h2 className="mb-3 text-[12px] font-semibold uppercase text-fg-muted">{title}</h2>
      {children}
    </section>
  );
}
