import type { ReactNode } from "react";
import { classNames } from "../classNames";

export interface FieldProps {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  children: ReactNode;
  className?: string;
}

/** A labelled form row. The whole row is one label, so a click on the caption reaches the control. */
export function Field({ label, hint, error, children, className }: FieldProps) {
  return (
    <label className={classNames("flex flex-col gap-1", className)}>
      <span className="text-[12px] font-medium text-fg-muted">{label}</span>
      {children}
      {error ? (
        <span className="text-[12px] text-destructive">{error}</span>
      ) : hint ? (
        <span className="text-[12px] text-fg-muted">{hint}</span>
      ) : null}
    </label>
  );
}
