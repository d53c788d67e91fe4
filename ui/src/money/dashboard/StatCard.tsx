import type { ComponentType } from "react";
import { classNames } from "../../shell";
import { statToneClasses, type StatTone } from "./figures";

export interface StatCardProps {
  icon: ComponentType<{ size?: number; className?: string }>;
  label: string;
  value: string;
  unit?: string;
  tone?: StatTone;
  onClick: () => void;
  /** Position among the cards; each one fades in a little after the one before. */
  index?: number;
}

/** One figure of the dashboard, a button that leads to the page behind it. */
export function StatCard({ icon: Icon, label, value, unit, tone = "default", onClick, index = 0 }: StatCardProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      data-tone={tone}
      className="animate-card-in card-lift flex min-w-0 flex-col gap-2 rounded-[8px] border border-border bg-surface p-3 text-left hover:border-border-strong"
      style={{ animationDelay: `${index * 45}ms` }}
    >
      <span className="flex items-center gap-1.5 text-[12px] text-fg-muted">
        <Icon size={14} />
        <span className="truncate">{label}</span>
      </span>
      <span className="flex min-w-0 items-baseline gap-1">
        <span title={value} className={classNames("tabular truncate font-mono text-[20px] font-semibold", statToneClasses[tone])}>
          {value}
        </span>
        {unit && <span className="shrink-0 text-[11px] text-fg-muted">{unit}</span>}
      </span>
    </button>
  );
}
