// Which quality checks a brand's phones get. A check key is stored in phone_checks.check_key and
// must stay within the backend's rule (1–40 bytes of a–z and _).

export interface BrandCheck {
  key: string;
  label: string;
  critical?: boolean;
}

export interface BrandProfile {
  id: string;
  /** Lower-case words; a brand name containing any of them gets this profile. */
  brands: readonly string[];
  showBatteryHealth: boolean;
  checks: readonly BrandCheck[];
}

/** The profiles in the order `brandProfileFor` tries them. */
export const brandProfiles: readonly BrandProfile[] = [
  {
    id: "apple",
    brands: ["apple"],
    showBatteryHealth: true,
    checks: [
      { key: "face_id_ok", label: "Face ID Çalışıyor", critical: true },
      { key: "true_tone_ok", label: "True Tone Aktif" },
      { key: "icloud_signed_out", label: "iCloud Çıkışı Yapıldı", critical: true },
      { key: "find_my_off", label: "Find My Kapalı", critical: true },
      { key: "original_screen", label: "Orijinal Ekran" },
      { key: "original_battery", label: "Orijinal Batarya" },
      { key: "esim_ok", label: "eSIM Sorunsuz" },
    ],
  },
  {
    id: "samsung",
    brands: ["samsung"],
    showBatteryHealth: false,
    checks: [
      { key: "amoled_clean", label: "AMOLED Yanığı Yok", critical: true },
      { key: "knox_ok", label: "Knox Sorunsuz", critical: true },
    ],
  },
  {
    id: "xiaomi",
    brands: ["xiaomi", "redmi", "poco"],
    showBatteryHealth: false,
    checks: [
      { key: "bootloader_locked", label: "Bootloader Kilitli", critical: true },
      { key: "mi_account_out", label: "Mi Hesabı Çıkışı Yapıldı", critical: true },
    ],
  },
  {
    id: "oppo",
    brands: ["oppo", "realme"],
    showBatteryHealth: false,
    checks: [{ key: "account_signed_out", label: "Hesap Çıkışı Yapıldı", critical: true }],
  },
  {
    id: "huawei",
    brands: ["huawei"],
    showBatteryHealth: false,
    checks: [
      { key: "google_services", label: "Google Servisleri Var" },
      { key: "huawei_id_out", label: "Huawei ID Çıkışı Yapıldı", critical: true },
    ],
  },
  {
    id: "honor",
    brands: ["honor"],
    showBatteryHealth: false,
    checks: [
      { key: "google_services", label: "Google Servisleri Var" },
      { key: "honor_id_out", label: "Honor ID Çıkışı Yapıldı", critical: true },
    ],
  },
];

export const defaultProfile: BrandProfile = { id: "default", brands: [], showBatteryHealth: false, checks: [] };

/**
 * The profile of a brand record's name: the first whose brand word occurs anywhere in the trimmed,
 * plainly lower-cased name ("Pineapple" is an apple). No name, or no match, gives the default.
 */
export function brandProfileFor(brandName: string | null | undefined): BrandProfile {
  if (!brandName) return defaultProfile;
  const lowered = brandName.trim().toLowerCase();
  return brandProfiles.find((p) => p.brands.some((word) => lowered.includes(word))) ?? defaultProfile;
}
