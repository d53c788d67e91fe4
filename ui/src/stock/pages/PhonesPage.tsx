import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Copy, MessageCircle, Search, Smartphone, Tag } from "lucide-react";
import {
  classNames,
  EmptyState,
  formatMoneyMasked,
  Input,
  listCell,
  type ListRowPlace,
  phoneStatusLabels,
  RegionBadge,
  RowAction,
  StatusBadge,
  typedTextGcTime,
  useUiStore,
  VirtualListTable,
} from "../../shell";
import { batteryHealthLabel, toneBadgeClasses } from "../rules";
import { ImeiCopyDialog, WhatsAppShareDialog } from "../card/ShareDialogs";
import { loadPhones, loadStatusCounts, phoneTabs, tabCount, type PhoneRow } from "./data";

const headers = ["Durum", "Model", "IMEI", "Etiket No", "Kozmetik", "Pil", "Maliyet", "İşlem"];

function SearchBox({
  icon: Icon,
  placeholder,
  value,
  onChange,
}: {
  icon: typeof Search;
  placeholder: string;
  value: string;
  onChange(text: string): void;
}) {
  return (
    <div className="relative w-64">
      <Icon size={14} className="absolute left-2.5 top-2 text-fg-muted" />
      <Input className="pl-8" placeholder={placeholder} value={value} onChange={(e) => onChange(e.target.value)} />
    </div>
  );
}

/** The phones in the shop by status, with their counts and two searches. */
export function PhonesPage() {
  const privacy = useUiStore((s) => s.privacyMode);
  const { openPhoneDrawer, openQuickPurchase } = useUiStore.getState();
  const [tab, setTab] = useState("in_stock");
  const [search, setSearch] = useState("");
  const [tag, setTag] = useState("");
  const [shareRow, setShareRow] = useState<PhoneRow | null>(null);
  const [imeiRow, setImeiRow] = useState<PhoneRow | null>(null);
  const counts = useQuery({ queryKey: ["phone-counts"], queryFn: loadStatusCounts }).data ?? [];
  const list = useQuery({
    queryKey: ["phones", tab, search, tag],
    queryFn: () => loadPhones(tab, search, tag),
    gcTime: typedTextGcTime(search),
  });
  const rows = list.data ?? [];
  const searching = search.trim() !== "";

  return (
    <div className="flex h-full flex-col overflow-y-auto" data-testid="phones-page">
      <div className="flex items-center gap-3 px-6 pt-5">
        <h1 className="text-[18px] font-semibold">Telefonlar</h1>
        <div className="flex-1" />
        <SearchBox icon={Search} placeholder="Bu listede ara…" value={search} onChange={setSearch} />
        <SearchBox icon={Tag} placeholder="Etiket No ile Ara…" value={tag} onChange={setTag} />
      </div>
      <div className="mt-3 flex gap-1 border-b border-border px-6" role="tablist">
        {phoneTabs.map(({ key, label }) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={tab === key}
            onClick={() => setTab(key)}
            className={classNames(
              "-mb-px flex items-center gap-1.5 border-b-2 px-3 py-2 text-[13px] font-medium",
              tab === key ? "border-primary text-primary" : "border-transparent text-fg-muted hover:text-fg",
            )}
          >
            {label}
            <span className="rounded-full bg-surface-2 px-1.5 text-[11px] tabular-nums" data-testid={`count-${key}`}>
              {tabCount(key, counts)}
            </span>
          </button>
        ))}
      </div>
      <div className="flex min-h-0 flex-1 flex-col overflow-y-auto px-6 pb-6">
        {list.isPending ? (
          <div className="mt-4 flex flex-col gap-2" data-testid="list-loading">
            {Array.from({ length: 8 }, (_, i) => (
              <div key={i} className="h-9 animate-pulse rounded-[6px] bg-surface-2" />
            ))}
          </div>
        ) : rows.length === 0 ? (
          <EmptyState
            icon={Smartphone}
            title={searching ? "Aramayla eşleşen telefon yok" : "Bu durumda telefon yok"}
            description={tab === "in_stock" && !searching ? "İlk telefonunuzu almak için F2'ye basın." : undefined}
            action={tab === "in_stock" && !searching ? { label: "Hızlı Alış (F2)", onClick: () => openQuickPurchase() } : undefined}
          />
        ) : (
          <VirtualListTable
            headers={headers}
            right="Maliyet"
            rows={rows}
            rowHeight={57}
            renderRow={(row, place) => (
              <PhoneLine
                place={place}
                row={row}
                privacy={privacy}
                onOpen={() => openPhoneDrawer(row.id)}
                onShare={() => setShareRow(row)}
                onImei={() => setImeiRow(row)}
              />
            )}
          />
        )}
      </div>
      <WhatsAppShareDialog open={shareRow !== null} onClose={() => setShareRow(null)} phone={shareRow} />
      <ImeiCopyDialog
        open={imeiRow !== null}
        onClose={() => setImeiRow(null)}
        imei1={imeiRow?.imei1 ?? null}
        imei2={imeiRow?.imei2 ?? null}
      />
    </div>
  );
}

interface LineProps {
  place: ListRowPlace;
  row: PhoneRow;
  privacy: boolean;
  onOpen(): void;
  onShare(): void;
  onImei(): void;
}

const cell = listCell;

function PhoneLine({ place, row, privacy, onOpen, onShare, onImei }: LineProps) {
  const details = [row.storage_gb ? `${row.storage_gb}GB` : "", row.color ?? ""].filter(Boolean).join(" ");
  const battery = row.battery_health === null ? null : batteryHealthLabel(row.battery_health);
  return (
    <tr {...place} className="cursor-pointer hover:bg-surface-2/60" onClick={onOpen} data-testid="phone-row">
      <td className={cell}>
        <StatusBadge status={row.status} label={phoneStatusLabels[row.status]} />
      </td>
      <td className={cell}>
        <div className="font-semibold">{[row.brand_name, row.model_name].filter(Boolean).join(" ")}</div>
        <div className="flex items-center gap-1.5 text-[12px] text-fg-muted">
          {details}
          {row.region && <RegionBadge region={row.region} />}
        </div>
      </td>
      <td className={classNames(cell, "font-mono text-[12px]")}>
        {row.imei1 ? (
          <>
            <span className="text-fg-muted">{row.imei1.slice(0, 9)}</span>
            <b>{row.imei1.slice(9)}</b>
          </>
        ) : (
          "—"
        )}
      </td>
      <td className={cell}>{row.etiket_numarasi ?? "—"}</td>
      <td className={cell}>{row.cosmetic_grade ?? "—"}</td>
      <td className={cell}>
        {battery ? (
          <span
            title={battery.label}
            className={classNames("rounded-full px-2 py-0.5 text-[11px] font-medium", toneBadgeClasses[battery.tone])}
          >
            %{row.battery_health}
          </span>
        ) : (
          "—"
        )}
      </td>
      <td className={classNames(cell, "text-right font-mono")}>{formatMoneyMasked(row.total_cost, privacy)}</td>
      <td className={cell}>
        <div className="flex gap-1">
          <RowAction title="WhatsApp'ta Paylaş" icon={MessageCircle} onClick={onShare} />
          <RowAction title="IMEI Kopyala" icon={Copy} onClick={onImei} />
        </div>
      </td>
    </tr>
  );
}
