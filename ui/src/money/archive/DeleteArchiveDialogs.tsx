import { useEffect, useRef, useState } from "react";
import { messageOf } from "../../bridge";
import { Button, Input, Modal, useSingleSave, useUiStore } from "../../shell";
import { confirmsDeletion, deleteArchived, deleteTargetLabel, type DeleteTarget } from "./archive";

export interface DeleteArchiveDialogsProps {
  target: DeleteTarget | null;
  onClose: () => void;
  /** Runs after the rows are gone, before the dialogs close. */
  onDeleted: (target: DeleteTarget) => Promise<void> | void;
}

/** The two-step deletion: a question, then the typed "SİL". */
export function DeleteArchiveDialogs({ target, onClose, onDeleted }: DeleteArchiveDialogsProps) {
  const toast = useUiStore((s) => s.toast);
  const [step, setStep] = useState<0 | 1 | 2>(0);
  const [typed, setTyped] = useState("");
  const { saving: busy, run } = useSingleSave();
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setStep(target ? 1 : 0);
    setTyped("");
  }, [target]);

  useEffect(() => {
    if (step === 2) input.current?.focus();
  }, [step]);

  if (!target || step === 0) return null;
  const label = deleteTargetLabel(target);

  async function remove() {
    if (!target) return;
    await run(async () => {
      try {
        await deleteArchived(target);
        await onDeleted(target);
        onClose();
      } catch (reason) {
        toast({ kind: "error", title: `Rapor geçmişi silinemedi: ${messageOf(reason)}` });
      }
    });
  }

  if (step === 1) {
    return (
      <Modal
        open
        onClose={onClose}
        title="Rapor Geçmişini Sil"
        width={460}
        footer={
          <>
            <Button variant="secondary" onClick={onClose}>
              Vazgeç
            </Button>
            <Button variant="destructive" onClick={() => setStep(2)}>
              Devam Et
            </Button>
          </>
        }
      >
        <p className="text-[13px]">
          <strong>{label}</strong> raporunu silmek istediğinizden emin misiniz?
        </p>
        <p className="mt-2 text-[12px] text-fg-muted">
          Bu işlem yalnızca rapor geçmişini siler — canlı stok, telefonlar, satışlar ve kasa hareketleri hiçbir şekilde etkilenmez.
        </p>
      </Modal>
    );
  }

  return (
    <Modal
      open
      onClose={() => !busy && onClose()}
      title="Son Onay"
      width={460}
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            Vazgeç
          </Button>
          <Button variant="destructive" disabled={busy || !confirmsDeletion(typed)} onClick={remove}>
            Kalıcı Olarak Sil
          </Button>
        </>
      }
    >
      <div className="rounded-[6px] border border-destructive/40 bg-destructive/10 p-3 text-[12px] font-bold text-destructive">
        Bu işlem geri alınamaz.
      </div>
      <p className="mt-3 text-[13px]">
        <strong>{label}</strong> kalıcı olarak silinecek. Devam etmek için aşağıya <strong>SİL</strong> yazın.
      </p>
      <Input ref={input} className="mt-3" value={typed} placeholder="SİL" onChange={(e) => setTyped(e.target.value)} />
    </Modal>
  );
}
