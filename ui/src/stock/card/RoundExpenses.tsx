import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Check, Pencil, Plus, Receipt, Trash2, X } from "lucide-react";
import { messageOf } from "../../bridge";
import { Button, formatDate, formatMoney, Input, kurusToInput, parseMoney, useSingleSave, useUiStore } from "../../shell";
import { keepDecimal } from "../purchase/form";
import { addExpense, changeExpense, deleteExpense, invalidateAfterExpense, loadExpenses, type ExpenseRow } from "./data";

export interface RoundExpensesProps {
  acquisitionId: number;
  phoneId: number;
}

/** The amount an expense line may save: a parsed amount above zero, else none. */
export function expenseAmount(text: string): number | null {
  const amount = parseMoney(text);
  return amount !== null && amount > 0 ? amount : null;
}

interface LineProps {
  category: string;
  amount: string;
  placeholder: string;
  busy: boolean;
  onCategory(text: string): void;
  onAmount(text: string): void;
  onSave(): void;
  onCancel(): void;
}

function ExpenseLine({ category, amount, placeholder, busy, onCategory, onAmount, onSave, onCancel }: LineProps) {
  return (
    <div className="flex items-center gap-1.5 py-1" data-testid="expense-line">
      <Input
        autoFocus
        className="h-7 flex-1 text-[12px]"
        placeholder={placeholder}
        value={category}
        onChange={(e) => onCategory(e.target.value)}
      />
      <Input
        className="h-7 w-24 text-right font-mono text-[12px]"
        inputMode="decimal"
        placeholder="500"
        value={amount}
        onChange={(e) => onAmount(keepDecimal(e.target.value))}
      />
      <Button
        size="icon"
        className="h-7 w-7"
        aria-label="Kaydet"
        disabled={busy || category.trim() === "" || amount === ""}
        onClick={onSave}
      >
        <Check size={14} />
      </Button>
      <Button variant="ghost" size="icon" className="h-7 w-7" aria-label="Vazgeç" onClick={onCancel}>
        <X size={14} />
      </Button>
    </div>
  );
}

/** The expenses booked on one purchase (round) of the phone, written here through the SQL bridge. */
export function RoundExpenses({ acquisitionId, phoneId }: RoundExpensesProps) {
  const client = useQueryClient();
  const toast = useUiStore((s) => s.toast);
  const [adding, setAdding] = useState(false);
  const [editingId, setEditingId] = useState<number | null>(null);
  const [category, setCategory] = useState("");
  const [amount, setAmount] = useState("");
  const { saving: busy, run } = useSingleSave();
  const rows = useQuery({ queryKey: ["phone-expenses", acquisitionId], queryFn: () => loadExpenses(acquisitionId) }).data ?? [];

  const startAdd = () => {
    setEditingId(null);
    setCategory("");
    setAmount("");
    setAdding(true);
  };
  const startEdit = (row: ExpenseRow) => {
    setAdding(false);
    setEditingId(row.id);
    setCategory(row.category);
    setAmount(kurusToInput(row.amount));
  };
  const stop = () => {
    setAdding(false);
    setEditingId(null);
  };

  const save = async () => {
    const value = expenseAmount(amount);
    const trimmed = category.trim();
    // A text that does not parse, or no amount above zero, is silently not saved.
    if (trimmed === "" || value === null || busy) return;
    await run(async () => {
      try {
        if (editingId !== null) await changeExpense(editingId, trimmed, value);
        else await addExpense(phoneId, acquisitionId, trimmed, value);
        await invalidateAfterExpense(client, phoneId, acquisitionId);
        toast({ kind: "success", title: editingId !== null ? "Masraf güncellendi." : "Masraf eklendi." });
        stop();
      } catch (reason) {
        toast({ kind: "error", title: `Kaydedilemedi: ${messageOf(reason)}` });
      }
    });
  };

  const remove = async (row: ExpenseRow) => {
    try {
      await deleteExpense(row.id);
      await invalidateAfterExpense(client, phoneId, acquisitionId);
      toast({ kind: "success", title: "Masraf silindi." });
    } catch (reason) {
      toast({ kind: "error", title: `Silinemedi: ${messageOf(reason)}` });
    }
  };

  const line = (placeholder: string) => (
    <ExpenseLine
      category={category}
      amount={amount}
      placeholder={placeholder}
      busy={busy}
      onCategory={setCategory}
      onAmount={setAmount}
      onSave={() => void save()}
      onCancel={stop}
    />
  );
  const total = rows.reduce((sum, row) => sum + row.amount, 0);

  return (
    <section className="rounded-[8px] border border-border p-3" data-testid="round-expenses">
      <div className="mb-1 flex items-center gap-2">
        <Receipt size={14} className="text-destructive" />
        <span className="text-[13px] font-semibold">Masraflar</span>
        {!adding && editingId === null && (
          <Button variant="outline" size="sm" className="ml-auto h-6" onClick={startAdd}>
            <Plus size={12} />
            Masraf Ekle
          </Button>
        )}
      </div>
      {rows.length === 0 && !adding && <div className="py-1 text-[12px] text-fg-muted">Bu turda henüz masraf yok.</div>}
      {rows.map((row) =>
        row.id === editingId ? (
          <div key={row.id}>{line("Kargo")}</div>
        ) : (
          <div key={row.id} className="flex items-center gap-2 border-b border-border/60 py-1.5 last:border-b-0" data-testid="expense-row">
            <span className="text-[13px] font-medium">{row.category}</span>
            <span className="text-[11px] text-fg-muted">{formatDate(row.date)}</span>
            <span className="ml-auto font-mono text-[12px]">{formatMoney(row.amount)}</span>
            <Button variant="ghost" size="icon" className="h-6 w-6" title="Düzenle" aria-label="Düzenle" onClick={() => startEdit(row)}>
              <Pencil size={12} />
            </Button>
            <Button variant="ghost" size="icon" className="h-6 w-6" title="Sil" aria-label="Sil" onClick={() => void remove(row)}>
              <Trash2 size={12} />
            </Button>
          </div>
        ),
      )}
      {adding && line("Kargo, Bakım, Ekran…")}
      {rows.length > 0 && (
        <div className="mt-1 flex items-center justify-between border-t border-border pt-1.5 text-[12px]">
          <span className="text-fg-muted">Toplam Masraf</span>
          <span className="font-mono font-semibold" data-testid="expense-total">
            {formatMoney(total)}
          </span>
        </div>
      )}
    </section>
  );
}
