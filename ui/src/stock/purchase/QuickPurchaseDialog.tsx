import { useEffect, useRef, useState, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { AlertTriangle, Check, History } from "lucide-react";
import { invoke, messageOf } from "../../bridge";
import {
  Button,
  classNames,
  Field,
  formatDate,
  formatMoney,
  Input,
  Kbd,
  Modal,
  phoneStatusLabels,
  purchasePaymentLabels,
  typedTextGcTime,
  useUiStore,
} from "../../shell";
import { batteryHealthLabel, toneBadgeClasses, warrantyEndDate } from "../rules";
import { Combobox, GradePicker, RegionPicker } from "../components";
import {
  buildPurchaseArgs,
  canSavePurchase,
  derivePurchase,
  emptyPurchaseForm,
  keepDecimal,
  keepDigits,
  keepPhoneChars,
  newBrandHint,
  prefillFromKnownPhone,
  purchaseToastTitle,
  storageFromInput,
  type KnownPhone,
  type PurchaseForm,
} from "./form";
import {
  findExistingPhone,
  loadBrands,
  loadModelStats,
  loadModelSuggestions,
  searchContacts,
  type ContactHit,
} from "./lookups";

const storagePresets = [64, 128, 256, 512, 1024];

function Wide({ children }: { children: ReactNode }) {
  return <div className="col-span-2">{children}</div>;
}

/** The purchase form, mounted once in the frame and driven by the store alone. */
export function QuickPurchaseDialog() {
  const open = useUiStore((s) => s.quickPurchaseOpen);
  const storeImei = useUiStore((s) => s.quickPurchaseImei);
  return open ? <QuickPurchaseForm storeImei={storeImei} /> : null;
}

function QuickPurchaseForm({ storeImei }: { storeImei: string | null }) {
  const queryClient = useQueryClient();
  const { closeQuickPurchase, toast, openPhoneDrawer } = useUiStore.getState();
  const [form, setForm] = useState<PurchaseForm>(() => emptyPurchaseForm(storeImei));
  const [saving, setSaving] = useState(false);
  const [contactFocused, setContactFocused] = useState(false);
  const imeiRef = useRef<HTMLInputElement>(null);
  const savingRef = useRef(false);

  const set = <K extends keyof PurchaseForm>(key: K, value: PurchaseForm[K]) =>
    setForm((f) => ({ ...f, [key]: value }));

  // A scan or F2 after a scan while open starts the form again with the new IMEI.
  useEffect(() => {
    setForm(emptyPurchaseForm(storeImei));
    const timer = setTimeout(() => imeiRef.current?.focus(), 50);
    return () => clearTimeout(timer);
  }, [storeImei]);

  const brands = useQuery({ queryKey: ["brands"], queryFn: loadBrands });
  const suggestions = useQuery({ queryKey: ["model-suggestions"], queryFn: loadModelSuggestions });
  const brandList = brands.data ?? [];
  const imeiValid = derivePurchase(form, brandList, null).imeiState === "valid";
  const existing = useQuery({
    queryKey: ["existing-phone", form.imei],
    queryFn: () => findExistingPhone(form.imei),
    enabled: imeiValid,
    gcTime: typedTextGcTime(form.imei),
  });
  const model = form.model.trim();
  const stats = useQuery({
    queryKey: ["model-stats", model],
    queryFn: () => loadModelStats(model),
    enabled: model !== "",
    gcTime: typedTextGcTime(model),
  });
  const contactText = form.contact.trim();
  const contacts = useQuery({
    queryKey: ["contact-search", contactText],
    queryFn: () => searchContacts(contactText),
    enabled: contactText.length >= 2 && form.contactId === null,
    gcTime: typedTextGcTime(contactText),
  });

  const known = imeiValid ? (existing.data ?? null) : null;
  const d = derivePurchase(form, brandList, known);
  const savable = canSavePurchase(form, d, saving);

  // What the shop knows of the phone is copied in once per delivered row.
  useEffect(() => {
    if (existing.data) setForm((f) => prefillFromKnownPhone(f, existing.data!, brands.data ?? []));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [existing.data]);

  // Another profile offers other checks: no tick survives the change.
  const profileId = d.profile.id;
  const lastProfile = useRef(profileId);
  useEffect(() => {
    if (lastProfile.current === profileId) return;
    lastProfile.current = profileId;
    setForm((f) => ({ ...f, ticks: {} }));
  }, [profileId]);

  const save = async () => {
    if (!savable || savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    const buyBack = d.knownPhone !== null;
    try {
      const phoneId = await invoke<number>("save_purchase", { args: buildPurchaseArgs(form, d) });
      await queryClient.invalidateQueries();
      closeQuickPurchase();
      toast({
        kind: "success",
        title: purchaseToastTitle(buyBack, form.imei),
        actions: [{ label: "Kartı Aç", onClick: () => openPhoneDrawer(phoneId) }],
      });
    } catch (reason) {
      toast({ kind: "error", title: `Kayıt hatası: ${messageOf(reason)}` });
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };
  const saveRef = useRef(save);
  saveRef.current = save;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Enter" || !(event.ctrlKey || event.metaKey)) return;
      event.preventDefault();
      void saveRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const battery = d.battery;
  const warrantyEnd = d.warranty ? warrantyEndDate(d.warranty) : null;
  const hits: ContactHit[] = form.contactId === null && contactFocused ? (contacts.data ?? []) : [];
  const modelStats = stats.data && stats.data.n > 0 ? stats.data : null;

  return (
    <Modal
      open
      onClose={closeQuickPurchase}
      width={600}
      title={
        <span className="flex items-center gap-2">
          Hızlı Alış <Kbd>F2</Kbd>
        </span>
      }
      footer={
        <>
          <div className="mr-auto flex items-center gap-1 text-[11px] text-fg-muted">
            <Kbd>Ctrl ⏎</Kbd> kaydet · <Kbd>Esc</Kbd> vazgeç
          </div>
          <Button variant="ghost" onClick={closeQuickPurchase}>
            Vazgeç
          </Button>
          <Button disabled={!savable} onClick={() => void save()}>
            {saving ? "Kaydediliyor…" : d.knownPhone ? "Yeniden Al (Yeni Tur)" : "Alışı Kaydet"}
          </Button>
        </>
      }
    >
      <div className="grid grid-cols-2 gap-x-3 gap-y-3" data-testid="quick-purchase">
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
              {d.imeiState === "valid" && (
                <Check size={15} className="absolute right-2.5 top-2 text-success" data-testid="imei-valid" />
              )}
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
        <Field label="Marka">
          <Combobox
            value={form.brand}
            onChange={(v) => set("brand", v)}
            options={brandList.map((b) => b.name)}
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
            {(suggestions.data ?? []).map((m) => (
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
                  form.storage === gb
                    ? "border-primary bg-primary text-on-primary"
                    : "border-border-strong text-fg-muted hover:bg-surface-2",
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
        <Wide>
          <Field
            group
            label="Üretici Garantisi"
            error={
              form.warrantyOn && form.warranty !== "" && d.warranty === null
                ? "Format: ay.gün — örn. 20.3 = 20 ay 3 gün"
                : undefined
            }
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
                      form.warrantyOn === on
                        ? on
                          ? "bg-success text-white"
                          : "bg-surface text-fg shadow-sm"
                        : "text-fg-muted",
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
        <Field
          label="Kimden alındı"
          hint={form.contactId === null ? "Yazın: kayıtlıysa seçin, değilse yeni oluşturulur" : undefined}
        >
          <div className="relative">
            <Input
              placeholder="Ad veya telefon"
              className={classNames(form.contactId !== null && "border-success")}
              value={form.contact}
              onChange={(e) => setForm((f) => ({ ...f, contact: e.target.value, contactId: null }))}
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
                      setForm((f) => ({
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
        {modelStats && (
          <Wide>
            <div className="text-[12px] text-fg-muted" data-testid="model-history">
              Bu model geçmişi ({modelStats.n} alış): ort. alış{" "}
              <b className="text-fg">{formatMoney(modelStats.buy_avg)}</b>
              {modelStats.sell_avg !== null && (
                <>
                  {" "}· ort. satış <b className="text-fg">{formatMoney(modelStats.sell_avg)}</b>
                </>
              )}
            </div>
          </Wide>
        )}
      </div>
    </Modal>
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
