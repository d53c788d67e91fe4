import { useQuery } from "@tanstack/react-query";
import { FileText, Receipt, Search, Trash2 } from "lucide-react";

import {
  Badge,
  classNames,
  EmptyState,
  formatDateTime,
  formatMoneyMasked,
  Input,
  listCell,
  PlaceholderRows,
  ReadError,
  RowAction,
  typedTextGcTime,
  useUiStore,
  VirtualListTable,
} from "../shell";
import { fetchSales } from "./queries";
import type { SaleListRow } from "./rows";
import { saleMethodLabel } from "./rules/payment";

export function useSalesList(search: string) {
  return useQuery({ queryKey: ["sales", search], queryFn: () => fetchSales(search), gcTime: typedTextGcTime(search) });
}

export interface SalesListProps {
  search: string;
  onSearch: (text: string) => void;
  onNewSale: () => void;
  onReceipt: (row: SaleListRow) => void;
  onDelete: (row: SaleListRow) => void;
}

const headers = ["Tarih", "Telefon", "IMEI", "Müşteri", "Ödeme", "Tahsilat", "Kar", "Satış Tutarı", "İşlem"];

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
      ) : sales.isError ? (
        <ReadError error={sales.error} />
      ) : rows.length === 0 ? (
        <EmptyState
          icon={Receipt}
          title="Henüz satış yok"
          description="Kayıtlı satışınız bulunmuyor. Yeni bir satış oluşturarak başlayın."
          action={{ label: "Yeni Satış Yap", onClick: onNewSale }}
        />
      ) : (
        <VirtualListTable
          headers={headers}
          right={["Kar", "Satış Tutarı"]}
          rows={rows}
          rowHeight={45}
          renderRow={(row, place) => (
            <tr
              {...place}
              data-sale-id={row.id}
              onClick={() => openPhoneDrawer(row.phone_id)}
              className="cursor-pointer hover:bg-surface-2/60"
            >
              <td className={classNames(listCell, "whitespace-nowrap text-fg-muted")}>{formatDateTime(row.date)}</td>
              <td className={classNames(listCell, "font-medium")}>{row.label}</td>
              <td className={classNames(listCell, "font-mono text-[12px] text-fg-muted")}>{row.imei1 ? "…" + row.imei1.slice(-6) : "—"}</td>
              <td className={listCell}>{row.customer_name ?? "—"}</td>
              <td className={listCell}>{saleMethodLabel(row.payment_method)}</td>
              <td className={listCell}>
                {row.amount_paid >= row.price ? (
                  <Badge variant="success">Tamamlandı</Badge>
                ) : (
                  <Badge variant="warning">Bekleyen Tahsilat</Badge>
                )}
              </td>
              <td
                className={classNames(
                  listCell,
                  "tabular text-right font-medium",
                  row.net_profit !== null && (row.net_profit < 0 ? "text-destructive" : "text-success"),
                )}
              >
                {row.net_profit === null ? "—" : formatMoneyMasked(row.net_profit, privacy)}
              </td>
              <td className={classNames(listCell, "tabular text-right font-semibold")}>{formatMoneyMasked(row.price, privacy)}</td>
              <td className={listCell}>
                <div className="flex items-center gap-1">
                  <RowAction title="PDF Satış Fişi Oluştur" icon={FileText} onClick={() => onReceipt(row)} />
                  <RowAction title="Satış kaydını sil" icon={Trash2} className="text-destructive" onClick={() => onDelete(row)} />
                </div>
              </td>
            </tr>
          )}
        />
      )}
    </div>
  );
}
