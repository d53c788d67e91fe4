import { useState, type FormEvent } from "react";
import { saveShopProfile, type ShopProfile } from "../profile";
import { useUiStore } from "../store";
import { useSingleSave } from "../useSingleSave";
import { SetupField } from "./SetupField";

type Values = Pick<ShopProfile, "companyName" | "ownerName" | "phone" | "city">;

export interface ShopProfileFormProps {
  /** Called once, with the profile as stored, after a successful save. */
  onDone: (profile: ShopProfile) => void;
}

/** The first-run form: asks for the shop's details before anything else is shown. */
export function ShopProfileForm({ onDone }: ShopProfileFormProps) {
  const [values, setValues] = useState<Values>({ companyName: "", ownerName: "", phone: "", city: "" });
  const { saving, error, setError, run, running } = useSingleSave();

  const bind = (key: keyof Values) => ({
    value: values[key],
    onChange: (event: { target: { value: string } }) => setValues((v) => ({ ...v, [key]: event.target.value })),
  });

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (running()) return;
    if (values.companyName.trim() === "") {
      setError("Firma adı zorunlu.");
      return;
    }
    await run(async () => {
      const saved = await saveShopProfile({ ...values, completed: true });
      useUiStore.getState().toast({ kind: "success", title: "Kurulum tamamlandı." });
      onDone(saved);
    });
  }

  return (
    <div className="fixed inset-0 z-40 flex justify-center overflow-y-auto bg-slate-950 p-6 text-slate-100">
      <form onSubmit={submit} noValidate className="my-auto flex w-full max-w-[28rem] flex-col gap-5 py-8">
        <div className="flex flex-col items-center gap-3 text-center">
          <div className="flex h-14 w-14 items-center justify-center rounded-2xl bg-sky-400/10 text-[30px]">🏪</div>
          <h1 className="text-[24px] font-semibold">Hoş geldiniz</h1>
          <p className="text-[14px] text-slate-400">
            Başlamadan önce dükkânınızı tanıyalım. Bu bilgiler fişlerinizde ve telefon bağlantısında görünür; destek gerektiğinde sizi
            tanımamızı sağlar.
          </p>
        </div>
        <div className="flex flex-col gap-3">
          <SetupField
            id="firma"
            etiket="Firma / Dükkân Adı"
            zorunlu
            placeholder="Örn. Yıldırım Telefon"
            autoFocus
            {...bind("companyName")}
          />
          <SetupField id="yetkili" etiket="Yetkili Kişi" placeholder="Örn. Mehmet Yıldırım" {...bind("ownerName")} />
          <SetupField id="telefon" etiket="Telefon" placeholder="05xx xxx xx xx" inputMode="tel" {...bind("phone")} />
          <SetupField id="sehir" etiket="İl / İlçe" placeholder="Örn. Samsun / Atakum" {...bind("city")} />
        </div>
        {error !== null && (
          <div role="alert" className="w-full rounded-lg bg-red-500/10 px-3 py-2.5 text-[14px] text-red-400">
            {error}
          </div>
        )}
        <button
          type="submit"
          disabled={saving}
          className="w-full rounded-lg bg-sky-500 py-2.5 text-[14px] font-semibold text-white hover:bg-sky-400 disabled:opacity-50"
        >
          {saving ? "Kaydediliyor…" : "Başla"}
        </button>
        <p className="text-center text-[12px] text-slate-500">
          Bu bilgileri daha sonra Ayarlar → Firma Bilgileri'nden değiştirebilirsiniz.
        </p>
      </form>
    </div>
  );
}
