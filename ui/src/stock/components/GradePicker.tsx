import { classNames } from "../../shell";
import { cosmeticGrades } from "../../shell";
import { GradeStars } from "./GradeStars";

export interface GradePickerProps {
  value: string | null | undefined;
  onChange: (grade: string) => void;
  disabled?: boolean;
  compact?: boolean;
}

/** One button per cosmetic grade; a choice can be changed but never cleared. */
export function GradePicker({ value, onChange, disabled = false, compact = false }: GradePickerProps) {
  return (
    <div className={classNames("grid grid-cols-5", compact ? "gap-1" : "gap-1.5")} role="group">
      {cosmeticGrades.map((entry) => {
        const selected = entry.grade === value;
        return (
          <button
            key={entry.grade}
            type="button"
            aria-pressed={selected}
            disabled={disabled}
            onClick={() => onChange(entry.grade)}
            className={classNames(
              "flex flex-col items-center rounded-[6px] border bg-surface text-center transition-colors",
              "disabled:cursor-not-allowed disabled:opacity-50",
              compact ? "gap-0.5 px-1 py-1" : "gap-1 px-1.5 py-2",
              selected ? "border-primary shadow-[0_0_0_3px] shadow-primary/20" : "border-border-strong hover:bg-surface-2",
            )}
          >
            <GradeStars count={entry.stars} active={selected} />
            <span className={classNames("font-medium leading-tight", compact ? "text-[10px]" : "text-[11px]")}>{entry.label}</span>
            {!compact && <span className="text-[9px] leading-tight text-fg-muted">{entry.description}</span>}
          </button>
        );
      })}
    </div>
  );
}
