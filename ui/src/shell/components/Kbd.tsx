import type { HTMLAttributes } from "react";
import { classNames } from "../classNames";

/** A key cap for shortcut hints such as "F2" and "Ctrl K". */
export function Kbd({ className, ...rest }: HTMLAttributes<HTMLElement>) {
  return (
    <kbd
      className={classNames(
        "inline-flex h-5 min-w-5 items-center justify-center rounded-[4px] border border-border-strong",
        "bg-surface-2 px-1 font-mono text-[10px] leading-none text-fg-muted",
        className,
      )}
      {...rest}
    />
  );
}
