// The quality edit's record. The command replaces the phone's whole set of checks, so ticks of keys
// outside the current profile are dropped, and a battery the profile hides is sent back unchanged.
import type { BrandProfile } from "../rules";

export interface QualityEdit {
  grade: string | null;
  region: string;
  battery: string;
  ticks: Readonly<Record<string, boolean>>;
}

export interface PhoneQualityArgs {
  phoneId: number;
  cosmeticGrade: string;
  batteryHealth: number | null;
  region: string;
  checks: string[];
}

/** The typed battery: null for an empty field, else its number. */
export function qualityBattery(text: string): number | null {
  return text === "" ? null : Number(text);
}

export function qualityBatteryValid(value: number | null): boolean {
  return value === null || (Number.isInteger(value) && value >= 1 && value <= 100);
}

/** Whether "Kaydet" is enabled. */
export function canSaveQuality(edit: QualityEdit, profile: BrandProfile, saving: boolean): boolean {
  const batteryOk = !profile.showBatteryHealth || qualityBatteryValid(qualityBattery(edit.battery));
  return edit.grade !== null && edit.grade !== "" && batteryOk && !saving;
}

export function buildQualityArgs(
  phone: { id: number; battery_health: number | null },
  edit: QualityEdit,
  profile: BrandProfile,
): PhoneQualityArgs {
  return {
    phoneId: phone.id,
    cosmeticGrade: edit.grade ?? "",
    batteryHealth: profile.showBatteryHealth ? qualityBattery(edit.battery) : phone.battery_health,
    region: edit.region,
    checks: profile.checks.filter((c) => edit.ticks[c.key] === true).map((c) => c.key),
  };
}

/** The ticks an edit starts from: the stored keys that the profile offers. */
export function ticksFromStored(stored: readonly string[], profile: BrandProfile): Record<string, boolean> {
  return Object.fromEntries(profile.checks.filter((c) => stored.includes(c.key)).map((c) => [c.key, true]));
}
