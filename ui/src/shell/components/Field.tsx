import { useId, type ReactNode } from "react";
import { classNames } from "../classNames";

export interface FieldProps {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  children: ReactNode;
  className?: string;
  /**
   * For a row of buttons (pickers, switches): a group captioned by the label instead of one label
   * element, which would pass a click anywhere on the row to its first button.
   */
  group?: boolean;
}

/** A labelled form row. The whole row is one label, so a click on the caption reaches the control. */
export function Field({ label, hint, error, children, className, group = false }: FieldProps) {
  const captionId = useId();
  const Row = group ? "div" : "label";
  return (
    <Row
      className={classNames("flex flex-col gap-1", className)}
      role={group ? "group" : undefined}
      aria-labelledby={group ? captionId : undefined}
    >
      <span id={captionId} className="text-[12px] font-medium text-fg-muted">
        {label}
      </span>
      {children}
      {error ? (
        <span className="text-[12px] text-destructive">{error}</span>
      ) : hint ? (
        <span className="text-[12px] text-fg-muted">{hint}</span>
      ) : null}
    </Row>
  );
}
