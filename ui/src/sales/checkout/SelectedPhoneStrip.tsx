import { X } from "lucide-react";

import { cosmeticGradeByValue, RegionBadge } from "../../shell";
import type { SellablePhone } from "../rows";
import { phoneDetails } from "./StockPicker";

export interface SelectedPhoneStripProps {
  phone: SellablePhone | null;
  onClear: () => void;
}

export function SelectedPhoneStrip({ phone, onClear }: SelectedPhoneStripProps) {
  if (!phone) {
    return (
      <div className="rounded-[8px] border border-dashed border-border-strong p-4 text-center text-[13px] text-fg-muted">
        Soldan telefon seçin — satış alanları ondan sonra aktifleşir.
      </div>
    );
  }
  const grade = phone.cosmetic_grade ? cosmeticGradeByValue[phone.cosmetic_grade]?.label : undefined;
  return (
    <div className="flex items-center gap-3 rounded-[8px] border border-primary/40 bg-primary/5 p-3" data-testid="selected-phone">
      <div className="min-w-0 flex-1">
        <div className="truncate text-[14px] font-semibold">
          {phone.label}
          <span className="font-normal text-fg-muted">
            {phoneDetails(phone) && " " + phoneDetails(phone)}
            {grade && ` · ${grade} Kozmetik`}
          </span>
        </div>
        <div className="font-mono text-[12px] text-fg-muted">{phone.imei1 ?? "IMEI yok"}</div>
      </div>
      {phone.region && <RegionBadge region={phone.region} />}
      <button
        type="button"
        aria-label="Seçimi kaldır"
        title="Seçimi kaldır (Esc)"
        onClick={onClear}
        className="rounded-[6px] p-1 text-fg-muted hover:bg-surface-2 hover:text-fg"
      >
        <X size={16} />
      </button>
    </div>
  );
}
