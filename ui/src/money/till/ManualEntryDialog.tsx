import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { messageOf } from "../../bridge";
import { Button, classNames, Field, Input, Modal, parseMoney, useSingleSave, useUiStore } from "../../shell";
import { amountInput, manualMethodOptions, manualNote, tillCategories } from "./till";
import { insertManualEntry } from "./queries";

export interface ManualEntryDialogProps {
  /** The direction of the entry being made, or null while the dialog is closed. */
  direction: "in" | "out" | null;
  onClose: () => void;
}

function Toggle({ pressed, onClick, children }: { pressed: boolean; onClick: () => void; children: string }) {
  return (
    <button
      type="button"
      aria-pressed={pressed}
      onClick={onClick}
      className={classNames(
        "h-8 rounded-[6px] border px-3 text-[12px] font-medium transition-colors",
        pressed ? "border-primary bg-primary text-on-primary" : "border-border-strong bg-surface text-fg hover:bg-surface-2",
      )}
    >
      {children}
    </button>
  );
}

/** The form of one manual income or spending. It is mounted anew for every opening. */
function ManualEntryForm({ direction, onClose }: { direction: "in" | "out"; onClose: () => void }) {
  const queryClient = useQueryClient();
  const toast = useUiStore((s) => s.toast);
  const [category, setCategory] = useState<string>("Diğer");
  const [description, setDescription] = useState("");
  const [amount, setAmount] = useState("");
  const [method, setMethod] = useState<string>("cash");
  const { saving, run } = useSingleSave();
  const income = direction === "in";

  async function save() {
    const kurus = parseMoney(amount);
    if (kurus === null || kurus <= 0) {
      toast({ kind: "error", title: "Lütfen geçerli bir tutar girin." });
      return;
    }
    await run(async () => {
      try {
        await insertManualEntry(direction, method, kurus, manualNote(category, description));
        toast({ kind: "success", title: `${income ? "Gelir" : "Gider"} kaydı başarıyla eklendi.` });
        await queryClient.invalidateQueries({ queryKey: ["till-entries-raw"] });
        await queryClient.invalidateQueries({ queryKey: ["dashboard-kpis"] });
        onClose();
      } catch (reason) {
        toast({ kind: "error", title: `Kayıt eklenemedi: ${messageOf(reason)}` });
      }
    });
  }

  return (
    <Modal
      open
      onClose={() => !saving && onClose()}
      title={income ? "Kasa Geliri Ekle" : "Kasa Gideri Ekle"}
      width={480}
      footer={
        <>
          <Button variant="secondary" disabled={saving} onClick={onClose}>
            İptal
          </Button>
          <Button variant={income ? "primary" : "destructive"} disabled={saving} onClick={save}>
            {saving ? "Kaydediliyor..." : "Kaydet"}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        <div className="flex flex-col gap-1">
          <span className="text-[12px] font-medium text-fg-muted">Kategori</span>
          <div className="flex flex-wrap gap-1.5">
            {tillCategories.map((c) => (
              <Toggle key={c} pressed={category === c} onClick={() => setCategory(c)}>
                {c}
              </Toggle>
            ))}
          </div>
        </div>
        <Field label="Açıklama (Not)">
          <Input value={description} placeholder="Örnek: Temmuz ayı dükkan kirası" onChange={(e) => setDescription(e.target.value)} />
        </Field>
        <Field label="Tutar (₺)">
          <Input value={amount} placeholder="1.500" inputMode="decimal" onChange={(e) => setAmount(amountInput(e.target.value))} />
        </Field>
        <div className="flex flex-col gap-1">
          <span className="text-[12px] font-medium text-fg-muted">Ödeme Türü</span>
          <div className="flex flex-wrap gap-1.5">
            {manualMethodOptions.map((m) => (
              <Toggle key={m.key} pressed={method === m.key} onClick={() => setMethod(m.key)}>
                {m.label}
              </Toggle>
            ))}
          </div>
        </div>
      </div>
    </Modal>
  );
}

export function ManualEntryDialog({ direction, onClose }: ManualEntryDialogProps) {
  return direction === null ? null : <ManualEntryForm key={direction} direction={direction} onClose={onClose} />;
}
