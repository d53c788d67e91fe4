import { getShopProfile, saveShopProfile, useSingleSave, useUiStore, Button, Input } from "../shell";
import { SectionCard } from "./SectionCard";
import { useLoadedOnce } from "./useLoadedOnce";

type ProfileText = "companyName" | "ownerName" | "phone" | "city";

const fields: readonly { key: ProfileText; id: string; label: string; placeholder: string }[] = [
  { key: "companyName", id: "settings-company", label: "Firma / Dükkân Adı", placeholder: "Örn. Yıldırım Telefon" },
  { key: "ownerName", id: "settings-owner", label: "Yetkili Kişi", placeholder: "Örn. Mehmet Yıldırım" },
  { key: "phone", id: "settings-phone", label: "Telefon", placeholder: "05xx xxx xx xx" },
  { key: "city", id: "settings-city", label: "İl / İlçe", placeholder: "Örn. Samsun / Atakum" },
];

/**
 * The shop profile, edited in place. It has no checks of its own: the native save trims, cuts and
 * refuses, and its message shows under the inputs. `completed` goes back as it was loaded, so a save
 * here never changes the first-run decision.
 */
export function ShopProfileSection() {
  const [profile, setProfile] = useLoadedOnce(getShopProfile);
  const { saving, error, run } = useSingleSave();
  const toast = useUiStore((s) => s.toast);

  const edit = (key: ProfileText, value: string) => setProfile((p) => (p ? { ...p, [key]: value } : p));

  const save = async () => {
    if (!profile) return;
    await run(async () => {
      setProfile(await saveShopProfile(profile));
      toast({ kind: "success", title: "Firma bilgileri kaydedildi." });
    });
  };

  return (
    <SectionCard title="Firma Bilgileri">
      <p className="mb-3 text-[12px] text-fg-muted">Telefon bağlantısında dükkân adı olarak görünür.</p>
      <div className="grid grid-cols-1 gap-3 min-[640px]:grid-cols-2">
        {fields.map(({ key, id, label, placeholder }) => (
          <div key={key} className="flex flex-col gap-1">
            <label htmlFor={id} className="text-[11px] uppercase text-fg-muted">
              {label}
            </label>
            <Input
              id={id}
              value={profile?.[key] ?? ""}
              placeholder={placeholder}
              disabled={profile === null}
              onChange={(e) => edit(key, e.target.value)}
            />
          </div>
        ))}
      </div>
      {error !== null && <p className="mt-2 text-[12px] text-destructive">{error}</p>}
      <div className="mt-3">
        <Button size="sm" variant="primary" disabled={profile === null || saving} onClick={() => void save()}>
          {saving ? "Kaydediliyor…" : "Kaydet"}
        </Button>
      </div>
    </SectionCard>
  );
}
