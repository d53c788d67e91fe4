// Cosmetic grades and battery health: the grade text is stored and compared byte for byte by the
// purchase and quality commands, so these texts (dotted İ and dotless ı included) must not change.
import { badgeVariants } from "../../shell";

export interface CosmeticGrade {
  grade: string;
  stars: number;
  label: string;
  description: string;
}

/** The five grades in the picker's display order. */
export const cosmeticGrades: readonly CosmeticGrade[] = [
  { grade: "Sıfır", stars: 5, label: "Sıfır", description: "Kutulu / hiç açılmamış" },
  { grade: "Sıfır Gibi", stars: 5, label: "Sıfır Gibi", description: "Neredeyse yeni" },
  { grade: "İyi", stars: 4, label: "İyi", description: "Az kullanılmış" },
  { grade: "Normal", stars: 3, label: "Normal", description: "Normal kullanım izleri" },
  { grade: "Temiz Kullanılmış", stars: 2, label: "Temiz Kullanılmış", description: "Kullanılmış, bakımlı" },
];

/** The same grades keyed by their stored text. */
export const cosmeticGradeByValue: Readonly<Record<string, CosmeticGrade>> = Object.fromEntries(
  cosmeticGrades.map((entry) => [entry.grade, entry]),
);

export type Tone = "success" | "warning" | "danger";
export type RemainingTone = "danger" | "warning" | "default";

/** A pill tinted at 12 % of the tone's theme colour, with text in that colour. */
export const toneBadgeClasses: Readonly<Record<Tone, string>> = {
  success: badgeVariants.success,
  warning: badgeVariants.warning,
  danger: badgeVariants.danger,
};

const batteryBands: readonly { from: number; label: string; tone: Tone }[] = [
  { from: 90, label: "Çok İyi", tone: "success" },
  { from: 85, label: "İyi", tone: "success" },
  { from: 80, label: "Normal", tone: "warning" },
];

/** A battery-health percentage as its class; the lower bounds are inclusive. */
export function batteryHealthLabel(percent: number): { label: string; tone: Tone } {
  const band = batteryBands.find((b) => percent >= b.from);
  return band ? { label: band.label, tone: band.tone } : { label: "Değişmeli", tone: "danger" };
}
