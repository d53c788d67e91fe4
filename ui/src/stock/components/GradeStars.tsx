import { Star } from "lucide-react";
import { classNames } from "../../shell";

export interface GradeStarsProps {
  count: number;
  active?: boolean;
}

/** Five stars, the first `count` filled; accent-coloured while its grade is the chosen one. */
export function GradeStars({ count, active = false }: GradeStarsProps) {
  return (
    <span className={classNames("inline-flex gap-px", active ? "text-accent" : "text-fg-muted/60")} aria-hidden data-stars={count}>
      {[0, 1, 2, 3, 4].map((position) => (
        <Star
          key={position}
          size={10}
          strokeWidth={1.5}
          fill={position < count ? "currentColor" : "none"}
          className={position < count ? undefined : "opacity-35"}
          data-filled={position < count}
        />
      ))}
    </span>
  );
}
