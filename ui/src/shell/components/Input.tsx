import { forwardRef, type InputHTMLAttributes } from "react";
import { classNames } from "../classNames";

/** A single-line text input of the kit; a caller's className is merged last. */
export const Input = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function Input({ className, ...rest }, ref) {
  return (
    <input
      ref={ref}
      className={classNames(
        "h-8 w-full rounded-[6px] border border-border-strong bg-surface px-2.5 text-[13px] text-fg",
        "placeholder:text-fg-muted focus:border-primary focus:outline-2 focus:outline-ring/40",
        "disabled:cursor-not-allowed disabled:opacity-50",
        className,
      )}
      {...rest}
    />
  );
});
