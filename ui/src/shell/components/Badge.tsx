import type { HTMLAttributes } from "react";
import { classNames } from "../classNames";
import { badgeVariants, statusBadgeVariants, type BadgeVariant } from "./variants";

export interface BadgeProps extends HTMLAttributes<HTMLSpanElement> {
  variant?: BadgeVariant;
}

/** A pill-shaped inline label. */
export function Badge({ variant = "neutral", className, ...rest }: BadgeProps) {
  return (
    <span
      className={classNames(
        "inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-[11px] leading-4 font-medium",
        badgeVariants[variant],
        className,
      )}
      {...rest}
    />
  );
}

export interface StatusBadgeProps {
  status: string | null | undefined;
  label: string | undefined;
  className?: string;
}

/** A phone status as a badge of its variant, led by a dot; an unknown status looks neutral. */
export function StatusBadge({ status, label, className }: StatusBadgeProps) {
  const variant = (status && statusBadgeVariants[status]) || "neutral";
  return (
    <Badge variant={variant} className={className} data-status={status ?? undefined}>
      <span aria-hidden className="h-1.5 w-1.5 rounded-full bg-current" />
      {label}
    </Badge>
  );
}
