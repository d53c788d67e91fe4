// Battery health and the tones of the pills that show it.
import { badgeVariants } from "../../shell";

export type Tone = "success" | "warning" | "danger";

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
