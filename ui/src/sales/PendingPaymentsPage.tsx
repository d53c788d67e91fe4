import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { ArrowDownUp, HandCoins, Wallet } from "lucide-react";

import { invoke, messageOf } from "../bridge";
import {
  Button,
  classNames,
  EmptyState,
  Field,
  formatMoney,
  Input,
  kurusToInput,
  listCell,
  ListTable,
  Modal,
  parseMoney,
  PlaceholderRows,
  ReadError,
  useSingleSave,
  useUiStore,
} from "../shell";
import { collectionKeys, fetchPendingPayments } from "./queries";
import type { PendingPaymentRow } from "./rows";
import { keepMoneyCharacters } from "./rules/checkout";

interface CollectDialogProps {
  row: PendingPaymentRow | null;
  amountText: string;
  onAmount: (text: string) => void;
  saving: boolean;
  onClose: () => void;
  onSave: () => void;
}

/** Whether the typed amount may be collected: read, above zero, at most what is open. */
export function collectable(row: PendingPaymentRow | null, amountText: string, saving: boolean): boolean {
  const amount = parseMoney(amountText);
  return row !== null && amount !== null && amount > 0 && amount <= row.remaining && !saving;
}

function CollectDialog({ row, amountText, onAmount, saving, onClose, onSave }: CollectDialogProps) {
  const amount = parseMoney(amountText);
  const tooMuch = row !== null && amount !== null && amount > row.remaining;
  return (
    <Modal
      open={row !== null}
      onClose={onClose}
      title="Ödeme Al"
      width={420}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>
            Vazgeç
          </Button>
          <Button disabled={!collectable(row, amountText, saving)} onClick={onSave}>
            {saving ? "Kaydediliyor…" : "Tahsilatı Kaydet"}
          </Button>
        </>
      }
    >
      {row && (
        <div className="flex flex-col gap-3">
          <div className="text-[13px]">
            <span className="font-semibold">{row.customer_name ?? "Müşteri"}</span>
            {" — "}
            {row.label}
          </div>
          <div className="text-[13px]">
            Kalan alacak: <span className="tabular font-semibold text-destructive">{formatMoney(row.remaining)}</span>
          </div>
          <Field label="Alınan Ödeme (₺)" error={tooMuch ? "Kalan alacaktan fazla olamaz" : undefined}>
            <Input autoFocus value={amountText} onChange={(e) => onAmount(keepMoneyCharacters(e.target.value))} inputMode="decimal" />
          </Field>
        </div>
      )}
    </Modal>
  );
}

/** "/bekleyen-odemeler": sales not yet paid in full, and the collection of what is owed. */
export function PendingPaymentsPage() {
  const queryClient = useQueryClient();
  const openPhoneDrawer = useUiStore((s) => s.openPhoneDrawer);
  const [ascending, setAscending] = useState(false);
  const [selected, setSelected] = useState<PendingPaymentRow | null>(null);
  const [amountText, setAmountText] = useState("");
  const { saving, run } = useSingleSave();
  const pending = useQuery({ queryKey: ["pending-payments", ascending], queryFn: () => fetchPendingPayments(ascending) });
  const rows = pending.data ?? [];
  const total = rows.reduce((sum, r) => sum + r.remaining, 0);

  const collect = async () => {
    if (!selected || !collectable(selected, amountText, saving)) return;
    const { toast } = useUiStore.getState();
    await run(async () => {
      try {
        await invoke("record_payment", { saleId: selected.id, amount: parseMoney(amountText) });
        toast({ kind: "success", title: "Ödeme kaydedildi." });
        for (const key of collectionKeys) await queryClient.invalidateQueries({ queryKey: [key] });
        setSelected(null);
        setAmountText("");
      } catch (error) {
        toast({ kind: "error", title: "Ödeme kaydedilemedi: " + messageOf(error) });
      }
    });
  };

  return (
    <div className="flex h-full flex-col gap-4 overflow-hidden p-4">
      <header className="flex items-center gap-3">
        <Wallet size={18} className="text-primary" />
        <h1 className="text-[18px] font-semibold">Bekleyen Ödemeler</h1>
        {!pending.isError && rows.length > 0 && (
          <span className="text-[12px] text-fg-muted" data-testid="pending-summary">
            {rows.length} kayıt · toplam bekleyen tahsilat <span className="tabular font-semibold text-fg">{formatMoney(total)}</span>
          </span>
        )}
        <Button variant="outline" size="sm" className="ml-auto" onClick={() => setAscending((a) => !a)}>
          <ArrowDownUp size={13} />
          {ascending ? "Borç: Düşük → Yüksek" : "Borç: Yüksek → Düşük"}
        </Button>
      </header>
      {pending.isPending ? (
        <PlaceholderRows count={6} testId="pending-loading" />
      ) : pending.isError ? (
        <ReadError error={pending.error} />
      ) : rows.length === 0 ? (
        <EmptyState icon={HandCoins} title="Bekleyen ödeme yok" description="Tüm satışlar tam tahsil edilmiş görünüyor." />
      ) : (
        <div className="min-h-0 flex-1 overflow-auto">
          <ListTable headers={["Ad Soyad", "Telefon Numarası", "Satılan Telefon", "Toplam Satış", "Ödenen Tutar", "Kalan Alacak", "İşlem"]}>
            {rows.map((row) => (
              <tr key={row.id} data-sale-id={row.id}>
                <td className={listCell}>
                  <button type="button" className="font-medium hover:text-primary" onClick={() => openPhoneDrawer(row.phone_id)}>
                    {row.customer_name ?? "—"}
                  </button>
                </td>
                <td className={classNames(listCell, "font-mono text-[12px]")}>{row.customer_phone ?? "—"}</td>
                <td className={listCell}>
                  <button type="button" className="hover:text-primary" onClick={() => openPhoneDrawer(row.phone_id)}>
                    {row.label}
                  </button>
                </td>
                <td className={classNames(listCell, "tabular")}>{formatMoney(row.price)}</td>
                <td className={classNames(listCell, "tabular text-success")}>{formatMoney(row.amount_paid)}</td>
                <td className={classNames(listCell, "tabular font-semibold text-destructive")}>{formatMoney(row.remaining)}</td>
                <td className={listCell}>
                  <Button
                    variant="outline"
                    size="sm"
                    onClick={() => {
                      setSelected(row);
                      setAmountText(kurusToInput(row.remaining));
                    }}
                  >
                    Ödeme Al
                  </Button>
                </td>
              </tr>
            ))}
          </ListTable>
        </div>
      )}
      <CollectDialog
        row={selected}
        amountText={amountText}
        onAmount={setAmountText}
        saving={saving}
        onClose={() => setSelected(null)}
        onSave={() => void collect()}
      />
    </div>
  );
}
