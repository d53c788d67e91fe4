import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { invoke, messageOf } from "../../bridge";
import { Button, Kbd, Modal, useSingleSave, useUiStore } from "../../shell";
import {
  buildPurchaseArgs,
  canSavePurchase,
  derivePurchase,
  emptyPurchaseForm,
  prefillFromKnownPhone,
  purchaseToastTitle,
  type KnownPhone,
  type PurchaseForm,
} from "./form";
import {
  ConditionFields,
  IdentityFields,
  ModelFields,
  ModelHistory,
  PaymentFields,
  SellerFields,
  WarrantyField,
  type SetField,
} from "./PurchaseFields";
import { usePurchaseLookups } from "./usePurchaseLookups";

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
  const { saving, run } = useSingleSave();
  const imeiRef = useRef<HTMLInputElement>(null);

  const set: SetField = (key, value) => setForm((f) => ({ ...f, [key]: value }));

  // A scan or F2 after a scan while open starts the form again with the new IMEI.
  const [formFor, setFormFor] = useState(storeImei);
  if (formFor !== storeImei) {
    setFormFor(storeImei);
    setForm(emptyPurchaseForm(storeImei));
  }
  useEffect(() => {
    const timer = setTimeout(() => imeiRef.current?.focus(), 50);
    return () => clearTimeout(timer);
  }, [storeImei]);

  const lookups = usePurchaseLookups(form);
  const { brands, existingPhone } = lookups;
  const d = derivePurchase(form, brands, lookups.knownPhone);
  const savable = canSavePurchase(form, d, saving);

  // What the shop knows of the phone is copied in once per delivered row; brands that arrive
  // later copy nothing again, so the user's edits after the copy stay.
  const [copiedRow, setCopiedRow] = useState<KnownPhone | null | undefined>(undefined);
  if (copiedRow !== existingPhone) {
    setCopiedRow(existingPhone);
    if (existingPhone) setForm((f) => prefillFromKnownPhone(f, existingPhone, brands));
  }

  // Another profile offers other checks: no tick survives the change.
  const profileId = d.profile.id;
  const lastProfile = useRef(profileId);
  useEffect(() => {
    if (lastProfile.current === profileId) return;
    lastProfile.current = profileId;
    setForm((f) => ({ ...f, ticks: {} }));
  }, [profileId]);

  const save = async () => {
    if (!savable) return;
    const buyBack = d.knownPhone !== null;
    await run(async () => {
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
      }
    });
  };
  // The listener below is installed once and calls the latest render's save.
  const saveRef = useRef(save);
  useLayoutEffect(() => {
    saveRef.current = save;
  });

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Enter" || !(event.ctrlKey || event.metaKey)) return;
      event.preventDefault();
      void saveRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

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
        <IdentityFields form={form} d={d} set={set} imeiRef={imeiRef} />
        <ModelFields form={form} d={d} set={set} brands={brands} modelSuggestions={lookups.modelSuggestions} />
        <ConditionFields form={form} d={d} set={set} />
        <WarrantyField form={form} d={d} set={set} />
        <SellerFields form={form} set={set} update={setForm} contacts={lookups.contacts} />
        <PaymentFields form={form} set={set} />
        {lookups.modelStats && <ModelHistory stats={lookups.modelStats} />}
      </div>
    </Modal>
  );
}
