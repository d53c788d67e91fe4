import { forwardRef } from "react";
import { useQuery } from "@tanstack/react-query";
import { Search } from "lucide-react";

import {
  classNames,
  cosmeticGradeByValue,
  daysLeft,
  formatMoney,
  Input,
  logoUrl,
  ReadError,
  RegionBadge,
  remainingLabel,
  typedTextGcTime,
} from "../../shell";
import { fetchSaleStock } from "../queries";
import type { SellablePhone } from "../rows";

/** "128GB Siyah": the storage and the colour as far as they are known. */
export function phoneDetails(phone: Pick<SellablePhone, "storage_gb" | "color">): string {
  return [phone.storage_gb !== null ? `${phone.storage_gb}GB` : "", phone.color ?? ""].filter(Boolean).join(" ");
}

export interface StockCardProps {
  phone: SellablePhone;
  selected: boolean;
  onSelect: (phone: SellablePhone) => void;
}

export function StockCard({ phone, selected, onSelect }: StockCardProps) {
  const details = phoneDetails(phone);
  const days = phone.warranty_until ? daysLeft(phone.warranty_until) : 0;
  return (
    <button
      type="button"
      aria-pressed={selected}
      data-phone-id={phone.id}
      onClick={() => onSelect(phone)}
      className={classNames(
        "flex w-full flex-col gap-1.5 rounded-[8px] border bg-surface p-3 text-left transition-colors card-lift",
        selected ? "border-primary ring-2 ring-primary/30" : "border-border hover:border-border-strong",
      )}
    >
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <div className="truncate text-[13px] font-semibold">{phone.label}</div>
          {details && <div className="truncate text-[12px] text-fg-muted">{details}</div>}
        </div>
        {phone.region && <RegionBadge region={phone.region} />}
      </div>
      <div className="font-mono text-[11px] text-fg-muted">{phone.imei1 ?? "IMEI yok"}</div>
      <div className="grid grid-cols-3 gap-2 text-[11px]">
        <div>
          <div className="text-fg-muted">Kozmetik</div>
          <div className="font-medium">{(phone.cosmetic_grade && cosmeticGradeByValue[phone.cosmetic_grade]?.label) || "—"}</div>
        </div>
        <div>
          <div className="text-fg-muted">Alış</div>
          <div className="tabular font-medium">{formatMoney(phone.purchase_price)}</div>
        </div>
        <div>
          <div className="text-fg-muted">Maliyet</div>
          <div className="tabular font-medium">{formatMoney(phone.total_cost)}</div>
        </div>
      </div>
      {days > 0 && (
        <div className="text-[11px] text-success">
          Garanti <span className="font-medium">{remainingLabel(days)}</span>
        </div>
      )}
    </button>
  );
}

export interface StockPickerProps {
  search: string;
  onSearch: (text: string) => void;
  selectedId: number | null;
  onSelect: (phone: SellablePhone) => void;
}

/** The sellable stock with its search; the search input takes a ref so Ctrl+F can focus it. */
export const StockPicker = forwardRef<HTMLInputElement, StockPickerProps>(function StockPicker(
  { search, onSearch, selectedId, onSelect },
  searchRef,
) {
  const stock = useQuery({ queryKey: ["sale-stock", search], queryFn: () => fetchSaleStock(search), gcTime: typedTextGcTime(search) });
  const rows = stock.data ?? [];
  return (
    <section className="flex min-h-0 flex-col gap-3" aria-label="Satılacak Telefon">
      <h2 className="text-[13px] font-semibold">Satılacak Telefon</h2>
      <div className="relative">
        <Search size={14} className="pointer-events-none absolute left-2.5 top-1/2 -translate-y-1/2 text-fg-muted" />
        <Input
          ref={searchRef}
          value={search}
          onChange={(e) => onSearch(e.target.value)}
          placeholder="IMEI, model, marka veya renk ara…  (Ctrl+F)"
          className="pl-8"
          aria-label="Stokta ara"
        />
      </div>
      {stock.isPending ? (
        <div className="flex flex-col gap-2" data-testid="stock-loading">
          {[0, 1, 2, 3].map((i) => (
            <div key={i} className="h-24 animate-pulse rounded-[8px] bg-surface-2" />
          ))}
        </div>
      ) : stock.isError ? (
        <ReadError error={stock.error} />
      ) : rows.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-10 text-center">
          <img src={logoUrl} alt="KIVO ZADUVA" draggable={false} className="h-12 w-12 object-contain opacity-60" />
          {search.trim() === "" ? (
            <>
              <div className="text-[13px] font-medium">Satılacak telefon bulunmuyor.</div>
              <div className="text-[12px] text-fg-muted">Stok eklemek için F2 ile alış yapın.</div>
            </>
          ) : (
            <div className="text-[13px] font-medium">Aramayla eşleşen telefon yok.</div>
          )}
        </div>
      ) : (
        <div className="flex flex-col gap-2 overflow-y-auto pr-1">
          {rows.map((phone) => (
            <StockCard key={phone.id} phone={phone} selected={phone.id === selectedId} onSelect={onSelect} />
          ))}
        </div>
      )}
    </section>
  );
});
