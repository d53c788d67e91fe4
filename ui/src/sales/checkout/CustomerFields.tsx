import { Field, Input } from "../../shell";

export interface CustomerFieldsProps {
  name: string;
  phone: string;
  note: string;
  onName: (text: string) => void;
  onPhone: (text: string) => void;
  onNote: (text: string) => void;
}

export function CustomerFields({ name, phone, note, onName, onPhone, onNote }: CustomerFieldsProps) {
  return (
    <section className="rounded-[8px] border border-border bg-surface p-4">
      <h3 className="mb-3 text-[13px] font-semibold">Müşteri Bilgileri</h3>
      <div className="grid grid-cols-2 gap-3">
        <Field label="Müşteri Ad Soyad">
          <Input value={name} onChange={(e) => onName(e.target.value)} placeholder="Opsiyonel" />
        </Field>
        <Field label="Telefon">
          <Input value={phone} onChange={(e) => onPhone(e.target.value)} placeholder="05xx xxx xx xx" inputMode="tel" type="tel" />
        </Field>
        <Field label="Not" className="col-span-2">
          <Input value={note} onChange={(e) => onNote(e.target.value)} placeholder="Opsiyonel" />
        </Field>
      </div>
    </section>
  );
}
