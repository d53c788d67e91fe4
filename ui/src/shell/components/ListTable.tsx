// The list pages' table: a sticky header row over the caller's rows, and the icon buttons of a row.
import type { ComponentType, ReactNode, Ref } from "react";
import { classNames } from "../classNames";
import { Button } from "./Button";

export const listCell = "border-b border-border px-2 py-2 align-middle";

/** The header row of a page's list, sticky over its rows; the columns named in `right` are right-aligned. */
export function ListHeader({
  headers,
  right = [],
  ref,
}: {
  headers: readonly string[];
  right?: string | readonly string[];
  ref?: Ref<HTMLTableSectionElement>;
}) {
  const rightAligned = typeof right === "string" ? [right] : right;
  return (
    <thead ref={ref} className="sticky top-0 z-10 bg-bg">
      <tr>
        {headers.map((h) => (
          <th
            key={h}
            className={classNames(
              "border-b border-border px-2 py-2 text-left text-[11px] font-semibold uppercase text-fg-muted",
              rightAligned.includes(h) && "text-right",
            )}
          >
            {h}
          </th>
        ))}
      </tr>
    </thead>
  );
}

/** A page's short list: the header over every one of the caller's rows. */
export function ListTable({
  headers,
  right,
  children,
}: {
  headers: readonly string[];
  right?: string | readonly string[];
  children: ReactNode;
}) {
  return (
    <table className="mt-2 w-full border-separate border-spacing-0 text-[13px]">
      <ListHeader headers={headers} right={right} />
      <tbody>{children}</tbody>
    </table>
  );
}

/** An icon button inside a clickable row; its click never reaches the row. */
export function RowAction({
  title,
  icon: Icon,
  onClick,
  className,
}: {
  title: string;
  icon: ComponentType<{ size?: number }>;
  onClick(): void;
  className?: string;
}) {
  return (
    <Button
      variant="ghost"
      size="icon"
      className={classNames("h-7 w-7", className)}
      title={title}
      aria-label={title}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    >
      <Icon size={14} />
    </Button>
  );
}
