import { classNames, regionLabels } from "../../shell";
import { regionButtonClasses } from "../../shell";

export interface RegionPickerProps {
  value: string | null | undefined;
  onChange: (region: string) => void;
  disabled?: boolean;
}

/** Domestic or import, as a two-button segmented control. */
export function RegionPicker({ value, onChange, disabled = false }: RegionPickerProps) {
  return (
    <div className="inline-flex w-full rounded-[6px] border border-border-strong bg-surface-2 p-0.5" role="group">
      {Object.entries(regionLabels).map(([key, label]) => {
        const selected = key === value;
        return (
          <button
            key={key}
            type="button"
            aria-pressed={selected}
            disabled={disabled}
            onClick={() => onChange(key)}
            className={classNames(
              "h-7 flex-1 rounded-[4px] text-[12px] font-medium transition-colors",
              "disabled:cursor-not-allowed disabled:opacity-50",
              selected ? regionButtonClasses[key] : "text-fg-muted hover:text-fg",
            )}
          >
            {label}
          </button>
        );
      })}
    </div>
  );
}
