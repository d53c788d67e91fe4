// The field groups of the quick purchase, in the order of its grid: each lays its fields straight
// into the dialog's two columns, so a group is a part of the form, not a box of its own.
import { useState, type ReactNode, type RefObject } from "react";
import { AlertTriangle, Check, History } from "lucide-react";
import { classNames, Field, formatDate, formatMoney, Input, phoneStatusLabels, purchasePaymentLabels } from "../../shell";
import { batteryHealthLabel, toneBadgeClasses, warrantyEndDate } from "../rules";
import { Combobox, GradePicker, RegionPicker } from "../components";
import {
  keepDecimal,
  keepDigits,
  keepPhoneChars,
  newBrandHint,
  storageFromInput,
  type BrandRow,
  type KnownPhone,
  type PurchaseDerived,
  type PurchaseForm,
} from "./form";
import type { ContactHit, ModelStats } from "./lookups";

const storagePresets = [64, 128, 256, 512, 1024];

/** Sets one field of the form. */
export type SetField = <K extends keyof PurchaseForm>(key: K, value: PurchaseForm[K]) => void;

/** What every group is given: the form, what follows from it, and the setter of one field. */
export interface FieldGroupProps {
  form: PurchaseForm;
  d: PurchaseDerived;
  set: SetField;
}

function Wide({ children }: { children: ReactNode }) {
  return <div className="col-span-2">{children}</div>;
}

/** The IMEI, the shop's tag, and the notice of a phone the shop already knows. */
export function IdentityFields({ form, d, set, imeiRef }: FieldGroupProps & { imeiRef: RefObject<HTMLInputElement | null> }) {
  return (
    <>
      <Wide>
        <Field
          label="IMEI"
          error={d.imeiState === "invalid" ? "Geçersiz IMEI (15 hane + Luhn)" : undefined}
          hint={d.imeiState === "empty" ? "Opsiyonel — sonradan Telefon Düzenle'den eklenebilir" : undefined}
        >
          <div className="relative">
            <Input
              ref={imeiRef}
              inputMode="numeric"
              className={classNames(
                "font-mono",
                d.imeiState === "valid" && "border-success pr-8",
                d.imeiState === "invalid" && "border-destructive",
              )}
              placeholder="15 haneli IMEI — boş bırakılabilir"
              value={form.imei}
              onChange={(e) => set("imei", keepDigits(e.target.value, 15))}
            />
            {d.imeiState === "valid" && <Check size={15} className="absolute right-2.5 top-2 text-success" data-testid="imei-valid" />}
          </div>
        </Field>
      </Wide>
      <Wide>
        <Field label="Etiket Numarası" hint="Opsiyonel — dükkândaki fiziksel etiket/raf numarası">
          <Input placeholder="Örn: A-154, R12, 2026-001" value={form.tag} onChange={(e) => set("tag", e.target.value)} />
        </Field>
      </Wide>
      {d.knownPhone && (
        <Wide>
          <KnownPhoneNotice phone={d.knownPhone} blocked={d.blocked} />
        </Wide>
      )}
    </>
  );
}

/** Brand, model, storage and colour. */
export function ModelFields({
  form,
  d,
  set,
  brands,
  modelSuggestions,
}: FieldGroupProps & { brands: readonly BrandRow[]; modelSuggestions: readonly string[] }) {
  return (
    <>
      <Field label="Marka">
        <Combobox
          value={form.brand}
          onChange={(v) => set("brand", v)}
          options={brands.map((b) => b.name)}
          placeholder="Seçin ya da yazın…"
          newHint={newBrandHint}
        />
      </Field>
      <Field label="Model">
        <Input
          placeholder="Örn: iPhone 15 Pro Max 256 GB"
          disabled={d.brand === ""}
          list="model-suggestions-list"
          value={form.model}
          onChange={(e) => set("model", e.target.value)}
        />
        <datalist id="model-suggestions-list">
          {modelSuggestions.map((m) => (
            <option key={m} value={m} />
          ))}
        </datalist>
      </Field>
      <Field group label="Depolama (GB)">
        <Input
          inputMode="numeric"
          placeholder="128"
          value={form.storage === null ? "" : String(form.storage)}
          onChange={(e) => set("storage", storageFromInput(e.target.value))}
        />
        <div className="flex gap-1">
          {storagePresets.map((gb) => (
            <button
              key={gb}
              type="button"
              onClick={() => set("storage", gb)}
              aria-pressed={form.storage === gb}
              className={classNames(
                "h-6 flex-1 rounded-[4px] border text-[11px] font-medium",
                form.storage === gb ? "border-primary bg-primary text-on-primary" : "border-border-strong text-fg-muted hover:bg-surface-2",
              )}
            >
              {gb === 1024 ? "1TB" : `${gb}GB`}
            </button>
          ))}
        </div>
      </Field>
      <Field label="Renk">
        <Input placeholder="Siyah" value={form.color} onChange={(e) => set("color", e.target.value)} />
      </Field>
    </>
  );
}

/** The cosmetic grade, the region, the battery's health and the brand's quality checks. */
export function ConditionFields({ form, d, set }: FieldGroupProps) {
  const battery = d.battery;
  return (
    <>
      <Wide>
        <Field group label="Kozmetik Kondisyon" hint={form.grade === null ? "Zorunlu — kaydetmek için kademe seçin" : undefined}>
          <GradePicker value={form.grade} onChange={(g) => set("grade", g)} />
        </Field>
      </Wide>
      <Field group label="Menşei">
        <RegionPicker value={form.region} onChange={(r) => set("region", r)} />
      </Field>
      {d.profile.showBatteryHealth && (
        <Field label="Pil Sağlığı (%)" error={d.batteryValid ? undefined : "1-100 arasında olmalı"}>
          <div className="flex items-center gap-2">
            <Input
              inputMode="numeric"
              placeholder="90"
              className={classNames(!d.batteryValid && "border-destructive")}
              value={form.battery}
              onChange={(e) => set("battery", keepDigits(e.target.value, 3))}
            />
            {battery !== null && d.batteryValid && (
              <span
                className={classNames(
                  "shrink-0 rounded-full px-2 py-0.5 text-[11px] font-medium",
                  toneBadgeClasses[batteryHealthLabel(battery).tone],
                )}
              >
                {batteryHealthLabel(battery).label}
              </span>
            )}
          </div>
        </Field>
      )}
      {d.profile.checks.length > 0 && (
        <Wide>
          <div className="mb-1 text-[12px] font-medium text-fg-muted">Kalite Kontrolleri</div>
          <div className="grid grid-cols-2 gap-1.5">
            {d.profile.checks.map((check) => {
              const ticked = form.ticks[check.key] === true;
              return (
                <button
                  key={check.key}
                  type="button"
                  aria-pressed={ticked}
                  onClick={() => set("ticks", { ...form.ticks, [check.key]: !ticked })}
                  className={classNames(
                    "flex h-8 items-center gap-2 rounded-[6px] border px-2.5 text-left text-[12px]",
                    ticked
                      ? "border-success bg-success/10 text-success shadow-[0_0_0_3px] shadow-success/15"
                      : "border-border-strong text-fg-muted hover:bg-surface-2",
                  )}
                >
                  <Check size={14} className={ticked ? undefined : "opacity-30"} />
                  {check.label}
                </button>
              );
            })}
          </div>
        </Wide>
      )}
    </>
  );
}

/** The maker's warranty, typed as months.days, with the date it ends. */
export function WarrantyField({ form, d, set }: FieldGroupProps) {
  const warrantyEnd = d.warranty ? warrantyEndDate(d.warranty) : null;
  return (
    <>
      <Wide>
        <Field
          group
          label="Üretici Garantisi"
          error={form.warrantyOn && form.warranty !== "" && d.warranty === null ? "Format: ay.gün — örn. 20.3 = 20 ay 3 gün" : undefined}
          hint={
            d.warranty && warrantyEnd
              ? `${d.warranty.months} Ay ${d.warranty.days} Gün → bitiş ${formatDate(warrantyEnd)}`
              : form.warrantyOn && form.warranty === ""
                ? "ay.gün yazın — 20.3 = 20 ay 3 gün · 0.25 = 25 gün"
                : undefined
          }
        >
          <div className="flex items-center gap-2">
            <div className="inline-flex shrink-0 rounded-[6px] border border-border-strong bg-surface-2 p-0.5">
              {[false, true].map((on) => (
                <button
                  key={String(on)}
                  type="button"
                  aria-pressed={form.warrantyOn === on}
                  onClick={() => set("warrantyOn", on)}
                  className={classNames(
                    "h-7 w-12 rounded-[4px] text-[12px] font-medium",
                    form.warrantyOn === on ? (on ? "bg-success text-white" : "bg-surface text-fg shadow-sm") : "text-fg-muted",
                  )}
                >
                  {on ? "Var" : "Yok"}
                </button>
              ))}
            </div>
            {form.warrantyOn && (
              <Input
                inputMode="decimal"
                placeholder="20.3"
                className={classNames(form.warranty !== "" && d.warranty === null && "border-destructive")}
                value={form.warranty}
                onChange={(e) => set("warranty", keepDecimal(e.target.value))}
              />
            )}
          </div>
        </Field>
      </Wide>
    </>
  );
}

/**
 * Who the phone was bought from: a known contact picked from the search as the name is typed, or a
 * new one, and a telephone number.
 */
export function SellerFields({
  form,
  set,
  update,
  contacts,
}: Omit<FieldGroupProps, "d"> & {
  update: (change: (form: PurchaseForm) => PurchaseForm) => void;
  contacts: readonly ContactHit[];
}) {
  const [contactFocused, setContactFocused] = useState(false);
  const hits: readonly ContactHit[] = form.contactId === null && contactFocused ? contacts : [];
  return (
    <>
      <Field label="Kimden alındı" hint={form.contactId === null ? "Yazın: kayıtlıysa seçin, değilse yeni oluşturulur" : undefined}>
        <div className="relative">
          <Input
            placeholder="Ad veya telefon"
            className={classNames(form.contactId !== null && "border-success")}
            value={form.contact}
            onChange={(e) => update((f) => ({ ...f, contact: e.target.value, contactId: null }))}
            onFocus={() => setContactFocused(true)}
            onBlur={() => setContactFocused(false)}
          />
          {hits.length > 0 && (
            <ul
              className="absolute left-0 right-0 top-full z-20 mt-1 rounded-[6px] border border-border-strong bg-surface py-1 shadow-lg"
              onMouseDown={(e) => e.preventDefault()}
              data-testid="contact-hits"
            >
              {hits.map((c) => (
                <li
                  key={c.id}
                  className="flex cursor-pointer items-center justify-between gap-2 px-2.5 py-1 text-[13px] hover:bg-surface-2"
                  onClick={() =>
                    update((f) => ({
                      ...f,
                      contactId: c.id,
                      contact: c.full_name,
                      contactPhone: c.phone_number ? c.phone_number : f.contactPhone,
                    }))
                  }
                >
                  <span>{c.full_name}</span>
                  {c.phone_number && <span className="text-[12px] text-fg-muted">{c.phone_number}</span>}
                </li>
              ))}
            </ul>
          )}
        </div>
      </Field>
      <Field label="Telefon Numarası" hint="Opsiyonel — boş bırakılabilir">
        <Input
          inputMode="tel"
          placeholder="0532 123 45 67"
          value={form.contactPhone}
          onChange={(e) => set("contactPhone", keepPhoneChars(e.target.value))}
        />
      </Field>
    </>
  );
}

/** The price paid, how it was paid, and a note. */
export function PaymentFields({ form, set }: Omit<FieldGroupProps, "d">) {
  return (
    <>
      <Field label="Alış fiyatı (₺)">
        <Input placeholder="14.500" value={form.price} onChange={(e) => set("price", e.target.value)} />
      </Field>
      <Field group label="Ödeme türü">
        <div className="flex gap-1">
          {Object.entries(purchasePaymentLabels).map(([key, label]) => (
            <button
              key={key}
              type="button"
              aria-pressed={form.paymentMethod === key}
              onClick={() => set("paymentMethod", key)}
              className={classNames(
                "h-8 flex-1 rounded-[6px] border text-[12px] font-medium",
                form.paymentMethod === key
                  ? "border-primary bg-primary text-on-primary"
                  : "border-border-strong text-fg-muted hover:bg-surface-2",
              )}
            >
              {label}
            </button>
          ))}
        </div>
      </Field>
      <Wide>
        <Field label="Not">
          <Input
            placeholder="Opsiyonel — kutu/fatura durumu, çizik detayı…"
            value={form.notes}
            onChange={(e) => set("notes", e.target.value)}
          />
        </Field>
      </Wide>
    </>
  );
}

/** What the shop paid and got for the model before. */
export function ModelHistory({ stats }: { stats: ModelStats }) {
  return (
    <Wide>
      <div className="text-[12px] text-fg-muted" data-testid="model-history">
        Bu model geçmişi ({stats.n} alış): ort. alış <b className="text-fg">{formatMoney(stats.buy_avg)}</b>
        {stats.sell_avg !== null && (
          <>
            {" "}
            · ort. satış <b className="text-fg">{formatMoney(stats.sell_avg)}</b>
          </>
        )}
      </div>
    </Wide>
  );
}

function KnownPhoneNotice({ phone, blocked }: { phone: KnownPhone; blocked: boolean }) {
  return (
    <div
      data-testid="known-phone"
      className={classNames(
        "flex gap-2 rounded-[6px] border px-3 py-2 text-[12px]",
        blocked ? "border-destructive/40 bg-destructive/10 text-destructive" : "border-warning/40 bg-warning/10 text-warning",
      )}
    >
      {blocked ? <AlertTriangle size={16} className="shrink-0" /> : <History size={16} className="shrink-0" />}
      <div>
        <div className="font-medium">Bu telefon kayıtlı — durumu: {phoneStatusLabels[phone.status] ?? phone.status}</div>
        {blocked ? (
          <div>Zaten dükkânda görünüyor; yeni alış açılamaz.</div>
        ) : (
          <div>
            {phone.last_sale_date &&
              `${formatDate(phone.last_sale_date)} tarihinde ${formatMoney(phone.last_sale_price)} bedelle satılmış. `}
            Yeni telefon oluşturulmayacak; mevcut karta <b>yeni tur</b> açılacak.
          </div>
        )}
      </div>
    </div>
  );
}
