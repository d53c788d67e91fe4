import { classNames } from "../classNames";
import { regionLabels } from "../labels";
import { regionBadgeClasses } from "./region";

export interface RegionBadgeProps {
  region: string;
  className?: string;
}

/** The region's label in its tinted pill; callers render it only for a phone that has a region. */
export function RegionBadge({ region, className }: RegionBadgeProps) {
  return (
    <span
      data-region={region}
      className={classNames(
        "inline-flex items-center rounded-full px-2 py-0.5 text-[11px] leading-4 font-medium",
        regionBadgeClasses[region],
        className,
      )}
    >
      {regionLabels[region] ?? region}
    </span>
  );
}
