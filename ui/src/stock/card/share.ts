// The WhatsApp texts and addresses of the card: a sales message to share, and a chat with a person.
import { formatMoney } from "../../shell";
import { brandProfileFor } from "../rules";

/** Region names for a message, without the flags of the on-screen labels. */
export const shareRegionLabels: Readonly<Record<string, string>> = {
  domestic: "Yurt İçi",
  import: "Yurt Dışı",
};

export interface ShareInput {
  brandName: string | null;
  modelName: string | null;
  storageGb: number | null;
  cosmeticGrade: string | null;
  batteryHealth: number | null;
  showBattery: boolean;
  region: string | null;
  priceKurus: number | null;
}

/** The sales message: one fact per line, lines separated by a "---" line, the price always last. */
export function whatsAppShareText(input: ShareInput): string {
  const name = [input.brandName, input.modelName].filter((part) => part).join(" ");
  const lines = [name === "" ? "Telefon" : name];
  if (input.storageGb !== null && input.storageGb !== undefined) lines.push(`${input.storageGb} GB`);
  if (input.cosmeticGrade) lines.push(input.cosmeticGrade);
  if (input.showBattery && input.batteryHealth !== null && input.batteryHealth !== undefined) {
    lines.push(`Pil Sağlığı: %${input.batteryHealth}`);
  }
  if (input.region && shareRegionLabels[input.region]) lines.push(shareRegionLabels[input.region]);
  lines.push(`Fiyat: ${formatMoney(input.priceKurus ?? 0)}`);
  return lines.join("\n---\n");
}

/** WhatsApp's public share address: the message only, the recipient chosen in WhatsApp. */
export function whatsAppShareUrl(text: string): string {
  return `https://wa.me/?text=${encodeURIComponent(text)}`;
}

/** WhatsApp's public click-to-chat address for a 12-digit international number. */
export function whatsAppChatUrl(international: string): string {
  return `https://wa.me/${international}`;
}

/** Whether the message tells the battery health: only for brands whose profile shows it. */
export function shareShowsBattery(brandName: string | null): boolean {
  return brandProfileFor(brandName).showBatteryHealth;
}
