import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Trash2, ArrowDownToLine } from "lucide-react";
import { invoke, messageOf } from "../../bridge";
import {
  Button,
  classNames,
  EmptyState,
  formatDateTime,
  formatMoney,
  formatMoneyMasked,
  listCell,
  Modal,
  purchasePaymentLabels,
  RowAction,
  useSingleSave,
  useUiStore,
  VirtualListTable,
} from "../../shell";
import { invalidateAfterPurchaseDelete } from "../card/data";
import { loadPurchases, type PurchaseListRow } from "./data";

const headers = ["Tarih", "Telefon", "IMEI", "Kimden", "Ödeme", "Tutar", "İşlem"];
const cell = listCell;

/** The purchases of phones not sold yet, each deletable after a confirmation. */
export function PurchasesPage() {
  const privacy = useUiStore((s) => s.privacyMode);
  const { openPhoneDrawer, openQuickPurchase } = useUiStore.getState();
  const [pending, setPending] = useState<PurchaseListRow | null>(null);
  const rows = useQuery({ queryKey: ["purchases"], queryFn: loadPurchases }).data ?? [];
  const total = rows.reduce((sum, row) => sum + row.price, 0);

  return (
    <div className="flex h-full flex-col overflow-y-auto" data-testid="purchases-page">
      <div className="flex items-baseline gap-3 px-6 pt-5">
        <h1 className="text-[18px] font-semibold">Alışlar</h1>
        <span className="text-[12px] text-fg-muted" data-testid="purchases-summary">
          {rows.length} işlem · toplam {formatMoneyMasked(total, privacy)}
        </span>
      </div>
      <div className="flex min-h-0 flex-1 flex-col overflow-y-auto px-6 pb-6">
        {rows.length === 0 ? (
          <EmptyState
            icon={ArrowDownToLine}
            title="Henüz alış yok"
            description="İlk alışınızı kaydedin — telefon kartı otomatik oluşturulur."
            action={{ label: "Hızlı Alış (F2)", onClick: () => openQuickPurchase() }}
          />
        ) : (
          <VirtualListTable
            headers={headers}
            right="Tutar"
            rows={rows}
            rowHeight={45}
            renderRow={(row, place) => (
              <tr
                {...place}
                className="cursor-pointer hover:bg-surface-2/60"
                onClick={() => openPhoneDrawer(row.phone_id)}
                data-testid="purchase-row"
              >
                <td className={cell}>{formatDateTime(row.date)}</td>
                <td className={classNames(cell, "font-medium")}>{row.label}</td>
                <td className={classNames(cell, "font-mono text-[12px]")}>{row.imei1 ? `…${row.imei1.slice(-6)}` : "—"}</td>
                <td className={cell}>{row.contact_name ?? "—"}</td>
                <td className={cell}>{purchasePaymentLabels[row.payment_method] ?? row.payment_method}</td>
                <td className={classNames(cell, "text-right font-mono")}>{formatMoneyMasked(row.price, privacy)}</td>
                <td className={cell}>
                  <RowAction title="Alış kaydını sil" icon={Trash2} className="text-destructive" onClick={() => setPending(row)} />
                </td>
              </tr>
            )}
          />
        )}
      </div>
      <DeleteConfirmation row={pending} onClose={() => setPending(null)} />
    </div>
  );
}

function DeleteConfirmation({ row, onClose }: { row: PurchaseListRow | null; onClose: () => void }) {
  const client = useQueryClient();
  const toast = useUiStore((s) => s.toast);
  const { saving: deleting, run } = useSingleSave();
  if (!row) return null;

  const confirm = async () => {
    await run(async () => {
      try {
        await invoke("delete_purchase", { acquisitionId: row.id });
        toast({ kind: "success", title: "Alış kaydı başarıyla silindi." });
        await invalidateAfterPurchaseDelete(client);
        onClose();
      } catch (reason) {
        toast({ kind: "error", title: `Alış kaydı silinemedi: ${messageOf(reason)}` });
      }
    });
  };

  const facts: [string, string][] = [
    ["Telefon:", row.label],
    ["IMEI:", row.imei1 ?? "—"],
    // The amount is shown even in privacy mode: the user confirms what is deleted.
    ["Tutar:", formatMoney(row.price)],
    ["Satıcı:", row.contact_name ?? "—"],
    ["İşlem Tarihi:", formatDateTime(row.date)],
  ];
  return (
    <Modal
      open
      onClose={onClose}
      title="Alış Kaydını Sil"
      footer={
        <>
          <Button variant="secondary" disabled={deleting} onClick={onClose}>
            İptal
          </Button>
          <Button variant="destructive" className="min-w-20" disabled={deleting} onClick={() => void confirm()}>
            {deleting ? "Siliniyor..." : "Kalıcı Olarak Sil"}
          </Button>
        </>
      }
    >
      <p className="text-[13px]">Bu alış kaydını kalıcı olarak silmek istediğinizden emin misiniz?</p>
      <dl className="mt-3 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 rounded-[6px] bg-surface-2 p-3 text-[12px]" data-testid="delete-facts">
        {facts.map(([label, value]) => (
          <div key={label} className="contents">
            <dt className="text-fg-muted">{label}</dt>
            <dd className="font-medium">{value}</dd>
          </div>
        ))}
      </dl>
      <p className="mt-3 text-[12px] text-destructive">
        Dikkat: Bu işlem geri alınamaz! İlgili kasa çıkışı, masraf ve kalite kontrol kayıtları da sistemden kalıcı olarak silinecektir.
        Cihaza ait başka bir alış kaydı bulunmuyorsa telefon da sistemden kalıcı olarak silinir.
      </p>
    </Modal>
  );
}
