import { useEffect, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { ArrowDownToLine, ArrowUpFromLine, Calendar, Phone, User } from "lucide-react";
import { invoke, messageOf } from "../../bridge";
import {
  Button,
  EmptyState,
  formatDate,
  formatPhoneNumber,
  Input,
  normalizePhoneNumber,
  openUrl,
  useSingleSave,
  useUiStore,
  whatsAppNumber,
} from "../../shell";
import { keepPhoneChars } from "../purchase/form";
import { loadBuyer, loadSeller, type PersonRow } from "./data";
import { whatsAppChatUrl } from "./share";

export interface ContactInfoArgs {
  kind: "acquisition" | "sale";
  id: number;
  name: string | null;
  phone: string | null;
}

/** The contact edit's record: blanks count as nothing, the number goes normalised. */
export function buildContactArgs(kind: ContactInfoArgs["kind"], id: number, name: string, phone: string): ContactInfoArgs {
  const trimmedName = name.trim();
  return {
    kind,
    id,
    name: trimmedName === "" ? null : trimmedName,
    phone: phone.trim() === "" ? null : normalizePhoneNumber(phone),
  };
}

export interface ContactCardProps {
  kind: "acquisition" | "sale";
  row: PersonRow;
  onSaved: () => void;
}

/** One person of the phone (its seller or its buyer) as recorded on that purchase or sale. */
export function ContactCard({ kind, row, onSaved }: ContactCardProps) {
  const toast = useUiStore((s) => s.toast);
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState(row.contact_name ?? "");
  const [phone, setPhone] = useState(row.contact_phone ?? "");
  const { saving, run } = useSingleSave();

  useEffect(() => {
    setEditing(false);
    setName(row.contact_name ?? "");
    setPhone(row.contact_phone ?? "");
  }, [row.id, row.contact_name, row.contact_phone]);

  // Every edit starts from the stored values, so text abandoned with "Vazgeç" never comes back.
  const startEdit = () => {
    setName(row.contact_name ?? "");
    setPhone(row.contact_phone ?? "");
    setEditing(true);
  };

  const save = async () => {
    await run(async () => {
      try {
        await invoke("update_contact_info", { args: buildContactArgs(kind, row.id, name, phone) });
        toast({ kind: "success", title: "Kişi bilgileri güncellendi" });
        setEditing(false);
        onSaved();
      } catch (reason) {
        toast({ kind: "error", title: `Kaydedilemedi: ${messageOf(reason)}` });
      }
    });
  };

  const chat = whatsAppNumber(row.contact_phone);
  const seller = kind === "acquisition";
  return (
    <section className="rounded-[8px] border border-border p-3" data-testid={`contact-${kind}`}>
      <div className="mb-2 flex items-center gap-2">
        {seller ? <ArrowDownToLine size={14} className="text-success" /> : <ArrowUpFromLine size={14} className="text-secondary" />}
        <span className="text-[13px] font-semibold">{seller ? "Kimden Alındı" : "Kime Satıldı"}</span>
        {!editing && (
          <Button variant="outline" size="sm" className="ml-auto h-6" onClick={startEdit}>
            Düzenle
          </Button>
        )}
      </div>
      {!editing ? (
        <div className="flex flex-col gap-1 text-[13px]">
          <div className="flex items-center gap-2">
            <User size={13} className="text-fg-muted" />
            {row.contact_name ? row.contact_name : <span className="text-fg-muted">İsim girilmemiş</span>}
          </div>
          <div className="flex items-center gap-2">
            <Phone size={13} className="text-fg-muted" />
            {row.contact_phone ? (
              <span className="font-mono">{formatPhoneNumber(row.contact_phone)}</span>
            ) : (
              <span className="text-fg-muted">Numara girilmemiş</span>
            )}
            {chat && (
              <Button
                variant="ghost"
                size="sm"
                className="h-6 text-success"
                onClick={() => void openUrl(whatsAppChatUrl(chat)).catch(() => {})}
              >
                WhatsApp
              </Button>
            )}
          </div>
          <div className="flex items-center gap-2 text-fg-muted">
            <Calendar size={13} />
            {formatDate(row.date)}
          </div>
        </div>
      ) : (
        <div className="flex flex-col gap-2">
          <Input placeholder="Ad Soyad" value={name} onChange={(e) => setName(e.target.value)} />
          <Input placeholder="0532 123 45 67" inputMode="tel" value={phone} onChange={(e) => setPhone(keepPhoneChars(e.target.value))} />
          <div className="flex justify-end gap-2">
            <Button variant="ghost" size="sm" onClick={() => setEditing(false)}>
              Vazgeç
            </Button>
            <Button size="sm" disabled={saving} onClick={() => void save()}>
              {saving ? "Kaydediliyor…" : "Kaydet"}
            </Button>
          </div>
        </div>
      )}
    </section>
  );
}

export interface PeopleTabProps {
  phoneId: number;
  acquisitionId: number | null;
}

/** The seller of the current purchase and the buyer of the phone's latest sale. */
export function PeopleTab({ phoneId, acquisitionId }: PeopleTabProps) {
  const client = useQueryClient();
  const seller = useQuery({
    queryKey: ["person-acquisition", acquisitionId],
    queryFn: () => loadSeller(acquisitionId!),
    enabled: acquisitionId !== null,
  });
  const buyer = useQuery({ queryKey: ["person-sale", phoneId], queryFn: () => loadBuyer(phoneId) });
  const sellerRow = acquisitionId !== null ? (seller.data ?? null) : null;
  const buyerRow = buyer.data ?? null;

  const onSaved = () => {
    for (const key of ["person-acquisition", "person-sale", "sales"]) void client.invalidateQueries({ queryKey: [key] });
  };

  if (!sellerRow && !buyerRow) return <EmptyState icon={User} title="Kişi bilgisi yok" />;
  return (
    <div className="flex flex-col gap-3">
      {sellerRow && <ContactCard kind="acquisition" row={sellerRow} onSaved={onSaved} />}
      {buyerRow && <ContactCard kind="sale" row={buyerRow} onSaved={onSaved} />}
    </div>
  );
}
