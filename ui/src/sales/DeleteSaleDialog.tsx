import { Button, formatDateTime, formatMoney, Modal } from "../shell";
import type { SaleListRow } from "./rows";

export interface DeleteSaleDialogProps {
  sale: SaleListRow | null;
  deleting: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

function Line({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex justify-between gap-3 text-[13px]">
      <span className="text-fg-muted">{label}</span>
      <span className="font-medium">{value}</span>
    </div>
  );
}

/** Asks before a sale is removed for good; its amounts are never masked. */
export function DeleteSaleDialog({ sale, deleting, onCancel, onConfirm }: DeleteSaleDialogProps) {
  return (
    <Modal
      open={sale !== null}
      onClose={onCancel}
      title="Satış Kaydını Sil"
      width={460}
      footer={
        <>
          <Button variant="outline" disabled={deleting} onClick={onCancel}>
            İptal
          </Button>
          <Button variant="destructive" disabled={deleting} onClick={onConfirm}>
            {deleting ? "Siliniyor..." : "Kalıcı Olarak Sil"}
          </Button>
        </>
      }
    >
      {sale && (
        <div className="flex flex-col gap-3">
          <p className="text-[13px]">Bu satış kaydını kalıcı olarak silmek istediğinizden emin misiniz?</p>
          <div className="flex flex-col gap-1.5 rounded-[8px] border border-border bg-surface-2/60 p-3">
            <Line label="Telefon:" value={sale.label} />
            <Line label="IMEI:" value={sale.imei1 ?? "—"} />
            <Line label="Satış Tutarı:" value={formatMoney(sale.price)} />
            <Line label="Müşteri:" value={sale.customer_name ?? "—"} />
            <Line label="İşlem Tarihi:" value={formatDateTime(sale.date)} />
          </div>
          <p className="text-[12px] font-medium text-destructive">
            Dikkat: Bu işlem geri alınamaz! İlgili kasa girişi, cari bakiye kayıtları ve garanti kayıtları da sistemden kalıcı olarak
            temizlenecektir.
          </p>
        </div>
      )}
    </Modal>
  );
}
