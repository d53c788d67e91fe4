import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Tag } from "lucide-react";
import { messageOf } from "../../bridge";
import { dbSelect } from "../db";
import { phoneStatusLabels } from "../labels";
import { typedTextGcTime } from "../queryClient";
import { useUiStore } from "../store";

interface TagHit {
  id: number;
  imei1: string | null;
  brand_name: string | null;
  model_name: string | null;
  etiket_numarasi: string;
  status: string;
}

// The user's own "%" and "_" act as wildcards.
export const TAG_SEARCH_SQL = `SELECT p.id, p.imei1, b.name AS brand_name, p.model AS model_name, p.etiket_numarasi, p.status
  FROM phones p
  LEFT JOIN brands b ON b.id = p.brand_id
 WHERE p.deleted_at IS NULL AND p.etiket_numarasi LIKE $1
 ORDER BY p.id DESC LIMIT 8`;

/** The top bar's shelf-tag search: up to eight live phones whose tag holds the text, newest first. */
export function TagSearch() {
  const [text, setText] = useState("");
  const trimmed = text.trim();
  const hits = useQuery({
    queryKey: ["topbar-tag-search", trimmed],
    queryFn: () => dbSelect<TagHit>(TAG_SEARCH_SQL, [`%${trimmed}%`]),
    enabled: trimmed !== "",
    gcTime: typedTextGcTime(trimmed),
  });
  const rows = hits.data ?? [];
  // "loading" until this text's answer is in, then "done" or "error": what the list shows is
  // settled only once it leaves "loading".
  const state = hits.isPending ? "loading" : hits.isError ? "error" : "done";

  return (
    <div className="relative w-36 shrink-0">
      <label htmlFor="topbar-tag-search" className="sr-only">
        Etiket No
      </label>
      <Tag size={14} className="pointer-events-none absolute left-2 top-1/2 -translate-y-1/2 text-fg-muted" />
      <input
        id="topbar-tag-search"
        value={text}
        onChange={(e) => setText(e.target.value)}
        placeholder="Etiket No…"
        autoComplete="off"
        className="h-8 w-full rounded-[6px] border border-border-strong bg-surface pl-7 pr-2 text-[13px] text-fg placeholder:text-fg-muted focus:border-primary focus:outline-2 focus:outline-ring/40"
      />
      {trimmed !== "" && (
        <div
          role="listbox"
          aria-label="Etiket sonuçları"
          aria-busy={state === "loading"}
          data-state={state}
          className="absolute left-0 top-9 z-30 w-72 overflow-hidden rounded-[8px] border border-border bg-surface py-1 shadow-xl"
        >
          {state === "loading" ? (
            <div className="px-3 py-2 text-[12px] text-fg-muted">Aranıyor…</div>
          ) : state === "error" ? (
            <div role="alert" className="px-3 py-2 text-[12px] text-destructive">
              Arama yapılamadı: {messageOf(hits.error)}
            </div>
          ) : rows.length === 0 ? (
            <div className="px-3 py-2 text-[12px] text-fg-muted">Sonuç yok.</div>
          ) : (
            rows.map((hit) => (
              <button
                key={hit.id}
                type="button"
                role="option"
                aria-selected={false}
                className="flex w-full items-center gap-2 px-3 py-1.5 text-left text-[12px] hover:bg-surface-2"
                onClick={() => {
                  setText("");
                  useUiStore.getState().openPhoneDrawer(hit.id);
                }}
              >
                <span className="shrink-0 font-mono font-semibold">{hit.etiket_numarasi}</span>
                <span className="min-w-0 flex-1 truncate text-fg-muted">{[hit.brand_name, hit.model_name].filter(Boolean).join(" ")}</span>
                <span className="shrink-0 text-fg-muted">{phoneStatusLabels[hit.status] ?? ""}</span>
              </button>
            ))
          )}
        </div>
      )}
    </div>
  );
}
