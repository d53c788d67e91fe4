import { useQuery } from "@tanstack/react-query";
import { FileText, Receipt, Search, Trash2 } from "lucide-react";

import type { ComponentType } from "react";

import { Badge, classNames, EmptyState, formatDateTime, formatMoneyMasked, Input, useUiStore } from "../shell";
import { DataTable, PlaceholderRows } from "./ListParts";
import { fetchSales } from "./queries";
import type { SaleListRow } from "./rows";
import { saleMethodLabel } from "./rules/payment";

export function useSalesList(search: string) {
  return useQuery({ queryKey: ["sales", search], queryFn: () => fetchSales(search) });
}

export interface SalesListProps {
  search: string;
  onSearch: (text: string) => void;
  onNewSale: () => void;
  onReceipt: (row: SaleListRow) => void;
  onDelete: (row: SaleListRow) => void;
}

const headers = ["Tarih", "Telefon", "IMEI", "Müşteri", "Ödeme", "Tahsilat", "Kar", "Satış Tutarı", "İşlem"];

/** An icon button inside a clickable row: its click stays with the button. */
function RowIconButton({ title, icon: Icon, tone, onClick }: { title: string; icon: ComponentType<{ size?: number }>; tone: string; onClick: () => void }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      className={classNames("rounded-[6px] p-1.5 text-fg-muted", tone)}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    >
      <Icon size={15} />
    </button>
  );
}

export function SalesList({ search, onSearch, onNewSale, onReceipt, onDelete }: SalesListProps) {
  const sales = useSalesList(search);
  const privacy = useUiStore((s) => s.privacyMode);
  const openPhoneDrawer = useUiStore((s) => s.openPhoneDrawer);
  const rows = sales.data ?? [];
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3">
      <div className="relative max-w-md">
        <Search size={14} className="pointer-events-none absolute left-2.5 top-1/2 -translate-y-1/2 text-fg-muted" />
        <Input
          value={search}
          onChange={(e) => onSearch(e.target.value)}
          placeholder="IMEI, model veya müşteri ara…"
          aria-label="Satışlarda ara"
          className="pl-8"
        />
      </div>
      {sales.isPending ? (
        <PlaceholderRows count={8} testId="sales-loading" />
      ) : rows.length === 0 ? (
        <EmptyState
          icon={Receipt}
          title="Henüz satış yok"
          description="Kayıtlı satışınız bulunmuyor. Yeni bir satış oluşturarak başlayın."
          action={{ label: "Yeni Satış Yap", onClick: onNewSale }}
        />
      ) : (
        <DataTable headers={headers} numeric={["Kar", "Satış Tutarı"]}>
              {rows.map((row) => (
                <tr
                  key={row.id}
                  data-sale-id={row.id}
                  onClick={() => openPhoneDrawer(row.phone_id)}
                  className="cursor-pointer border-t border-border hover:bg-surface-2/60"
                >
                  <td className="whitespace-nowrap px-3 py-2 text-fg-muted">{formatDateTime(row.date)}</td>
                  <td className="px-3 py-2 font-medium">{row.label}</td>
                  <td className="px-3 py-2 font-mono text-[12px] text-fg-muted">{row.imei1 ? "…" + row.imei1.slice(-6) : "—"}</td>
                  <td className="px-3 py-2">{row.customer_name ?? "—"}</td>
                  <td className="px-3 py-2">{saleMethodLabel(row.payment_method)}</td>
                  <td className="px-3 py-2">
                    {row.amount_paid >= row.price ? (
                      <Badge variant="success">Tamamlandı</Badge>
                    ) : (
                      <Badge variant="warning">Bekleyen Tahsilat</Badge>
                    )}
                  </td>
                  <td
                    className={classNames(
                      "tabular px-3 py-2 text-right font-medium",
                      row.net_profit !== null && (row.net_profit < 0 ? "text-destructive" : "text-success"),
                    )}
                  >
                    {row.net_profit === null ? "—" : formatMoneyMasked(row.net_profit, privacy)}
                  </td>
                  <td className="tabular px-3 py-2 text-right font-semibold">{formatMoneyMasked(row.price, privacy)}</td>
                  <td className="px-3 py-2">
                    <div className="flex items-center gap-1">
                      <RowIconButton
                        title="PDF Satış Fişi Oluştur"
                        icon={FileText}
                        tone="hover:bg-primary/10 hover:text-primary"
                        onClick={() => onReceipt(row)}
                      />
                      <RowIconButton
                        title="Satış kaydını sil"
                        icon={Trash2}
                        tone="hover:bg-destructive/10 hover:text-destructive"
                        onClick={() => onDelete(row)}
                      />
                    </div>
                  </td>
                </tr>
              ))}
        </DataTable>
      )}
    </div>
  );
}
