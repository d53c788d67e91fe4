import { useState } from "react";
import { useLocation } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { ShieldCheck, X } from "lucide-react";

import {
  classNames,
  daysLeft,
  EmptyState,
  formatDate,
  listCell,
  ListTable,
  PlaceholderRows,
  ReadError,
  remainingLabel,
  remainingTone,
  useUiStore,
  type RemainingTone,
} from "../shell";
import { fetchWarranties } from "./queries";

/** The remaining-time pill's colours by tone. */
export const warrantyToneClasses: Readonly<Record<RemainingTone, string>> = {
  default: "bg-success/12 text-success",
  warning: "bg-warning/12 text-warning",
  danger: "bg-destructive/12 text-destructive",
};

/** "/garanti": unsold phones whose manufacturer warranty still runs, soonest end first. */
export function WarrantyPage() {
  const location = useLocation();
  // Read once: the dashboard's card opens the page with the 30-day filter on.
  const [soon, setSoon] = useState(() => (location.state as { soon?: boolean } | null)?.soon === true);
  const openPhoneDrawer = useUiStore((s) => s.openPhoneDrawer);
  const warranties = useQuery({ queryKey: ["warranties", soon], queryFn: () => fetchWarranties(soon) });
  const rows = warranties.data ?? [];

  return (
    <div className="flex h-full flex-col gap-4 overflow-hidden p-4">
      <header className="flex items-center gap-3">
        <ShieldCheck size={18} className="text-primary" />
        <h1 className="text-[18px] font-semibold">Garanti Takibi</h1>
        <span className="text-[12px] text-fg-muted">üretici garantisi devam eden telefonlar</span>
        {soon && (
          <button
            type="button"
            onClick={() => setSoon(false)}
            className="inline-flex items-center gap-1 rounded-full bg-warning/12 px-2.5 py-0.5 text-[12px] font-medium text-warning"
          >
            30 gün içinde bitecekler
            <X size={12} aria-label="Filtreyi kaldır" />
          </button>
        )}
      </header>
      {warranties.isPending ? (
        <PlaceholderRows count={6} testId="warranty-loading" />
      ) : warranties.isError ? (
        <ReadError error={warranties.error} />
      ) : rows.length === 0 ? (
        soon ? (
          <EmptyState
            icon={ShieldCheck}
            title="30 gün içinde bitecek garanti yok"
            description="Önümüzdeki 30 gün içinde süresi dolacak üretici garantisi bulunmuyor."
          />
        ) : (
          <EmptyState
            icon={ShieldCheck}
            title="Garantisi devam eden telefon yok"
            description="Alış ekranında (F2) üretici garantisini girin; kalan süre burada takip edilir."
          />
        )
      ) : (
        <div className="min-h-0 flex-1 overflow-auto">
          <ListTable headers={["Model", "IMEI", "Kalan Garanti", "Bitiş Tarihi"]}>
            {rows.map((row) => {
              const days = daysLeft(row.warranty_until);
              const tone = remainingTone(days);
              return (
                <tr
                  key={row.phone_id}
                  data-phone-id={row.phone_id}
                  onClick={() => openPhoneDrawer(row.phone_id)}
                  className="cursor-pointer hover:bg-surface-2/60"
                >
                  <td className={classNames(listCell, "font-medium")}>{row.label}</td>
                  <td className={classNames(listCell, "font-mono text-[12px] text-fg-muted")}>{row.imei1 ?? "—"}</td>
                  <td className={listCell}>
                    <span
                      data-tone={tone}
                      className={classNames("rounded-full px-2 py-0.5 text-[11px] font-medium", warrantyToneClasses[tone])}
                    >
                      {remainingLabel(days)}
                    </span>
                  </td>
                  <td className={classNames(listCell, tone === "danger" && "text-destructive")}>{formatDate(row.warranty_until)}</td>
                </tr>
              );
            })}
          </ListTable>
        </div>
      )}
    </div>
  );
}
