import { useState } from "react";
import { Copy } from "lucide-react";
import { Button, Field, Input, kurusToInput, Modal, openUrl, parseMoney, useUiStore } from "../../shell";
import { keepDecimal } from "../purchase/form";
import { shareShowsBattery, whatsAppShareText, whatsAppShareUrl } from "./share";

/** What the share dialog reads of a phone: a list row or the card's detail row. */
export interface SharePhone {
  brand_name: string | null;
  model_name: string | null;
  storage_gb: number | null;
  cosmetic_grade: string | null;
  battery_health: number | null;
  region: string | null;
  total_cost: number | null;
}

export interface WhatsAppShareDialogProps {
  open: boolean;
  onClose: () => void;
  phone: SharePhone | null;
}

/** Prepares a sales message for WhatsApp; the recipient is chosen there. */
export function WhatsAppShareDialog({ open, onClose, phone }: WhatsAppShareDialogProps) {
  const toast = useUiStore((s) => s.toast);
  const [price, setPrice] = useState("");

  // Filled once per opening: a reload of the row underneath must not overwrite a typed price.
  const opened = open && phone !== null;
  const [filled, setFilled] = useState(false);
  if (opened !== filled) {
    setFilled(opened);
    if (opened) setPrice(kurusToInput(phone.total_cost));
  }

  if (!phone) return null;
  const kurus = parseMoney(price);
  const text = whatsAppShareText({
    brandName: phone.brand_name,
    modelName: phone.model_name,
    storageGb: phone.storage_gb,
    cosmeticGrade: phone.cosmetic_grade,
    batteryHealth: phone.battery_health,
    showBattery: shareShowsBattery(phone.brand_name),
    region: phone.region,
    priceKurus: kurus,
  });

  const share = () => {
    if (kurus === null) return;
    void openUrl(whatsAppShareUrl(text)).catch(() => {});
    toast({ kind: "info", title: "WhatsApp açıldı — göndermek için alıcıyı seçin." });
    onClose();
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      title="WhatsApp'ta Paylaş"
      width={420}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Vazgeç
          </Button>
          <Button disabled={kurus === null} onClick={share}>
            WhatsApp'ta Aç
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <Field label="Fiyat (₺)">
          <Input
            className="font-mono"
            inputMode="decimal"
            placeholder="35.000"
            value={price}
            onChange={(e) => setPrice(keepDecimal(e.target.value))}
          />
        </Field>
        <div>
          <div className="mb-1 text-[10px] font-semibold uppercase text-fg-muted">Önizleme</div>
          <pre className="whitespace-pre-wrap rounded-[6px] bg-surface-2 p-2.5 font-sans text-[12px]" data-testid="share-preview">
            {text}
          </pre>
        </div>
        {kurus === null && <div className="text-[12px] text-destructive">Paylaşmak için geçerli bir fiyat girin.</div>}
        <div className="text-[11px] text-fg-muted">Mesajı hazırlar; alıcıyı seçip göndermeyi WhatsApp'ta siz yaparsınız.</div>
      </div>
    </Modal>
  );
}

export interface ImeiCopyDialogProps {
  open: boolean;
  onClose: () => void;
  imei1: string | null;
  imei2: string | null;
}

/** Copies either IMEI of a phone to the clipboard. */
export function ImeiCopyDialog({ open, onClose, imei1, imei2 }: ImeiCopyDialogProps) {
  const toast = useUiStore((s) => s.toast);
  const copy = (imei: string) => {
    void navigator.clipboard?.writeText(imei).catch(() => {});
    toast({ kind: "info", title: "IMEI panoya kopyalandı" });
    onClose();
  };
  const entry = (label: string, imei: string) => (
    <button
      type="button"
      onClick={() => copy(imei)}
      className="flex w-full items-center gap-3 rounded-[6px] border border-border-strong px-3 py-2 text-left hover:bg-surface-2"
    >
      <span className="text-[11px] text-fg-muted">{label}</span>
      <span className="flex-1 font-mono text-[13px]">{imei}</span>
      <Copy size={14} className="text-fg-muted" />
    </button>
  );
  return (
    <Modal open={open} onClose={onClose} title="IMEI Kopyala" width={340}>
      <div className="flex flex-col gap-2">
        {imei1 ? (
          entry("IMEI 1", imei1)
        ) : (
          <div className="rounded-[6px] border border-dashed border-border-strong px-3 py-2 text-[12px] text-fg-muted">
            Bu telefona IMEI girilmemiş.
          </div>
        )}
        {imei2 && entry("IMEI 2", imei2)}
      </div>
    </Modal>
  );
}
