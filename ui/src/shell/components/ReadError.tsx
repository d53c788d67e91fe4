import { messageOf } from "../../bridge";

export interface ReadErrorProps {
  error: unknown;
  className?: string;
}

/**
 * What a list or figure shows when its statement failed: the reason, never zeros or an empty-list
 * text that would pass for real data.
 */
export function ReadError({ error, className }: ReadErrorProps) {
  return (
    <div
      role="alert"
      className={"rounded-[8px] border border-destructive/40 bg-destructive/10 px-3 py-2 text-[12px] text-destructive " + (className ?? "")}
    >
      Veriler okunamadı: {messageOf(error)}
    </div>
  );
}
