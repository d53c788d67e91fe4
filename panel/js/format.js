// How the panel writes money, dates and the labels of its lists, and how it reads an amount typed
// into a field. Pure: the views and the node tests share it.

const DAY_MS = 86400000;

const STATUS = {
  in_stock: ["Stokta", "stock"],
  reserved: ["Rezerve", "reserved"],
  sold: ["Satıldı", "plain"],
  returned: ["İade", "plain"],
  scrap: ["Hurda", "plain"],
  consigned: ["Konsinye", "plain"],
};

const moneyWhole = new Intl.NumberFormat("tr-TR", {
  style: "currency",
  currency: "TRY",
  minimumFractionDigits: 0,
  maximumFractionDigits: 0,
});
const moneyCents = new Intl.NumberFormat("tr-TR", {
  style: "currency",
  currency: "TRY",
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
});

export function money(kurus) {
  const value = Number(kurus) || 0;
  return (value % 100 === 0 ? moneyWhole : moneyCents).format(value / 100);
}

// The database writes local times as "YYYY-MM-DD HH:MM:SS"; with a "T" every browser reads them as
// local time. A bare date is read by the browser as midnight UTC.
function readLocal(text) {
  const date = new Date(String(text).replace(" ", "T"));
  return Number.isNaN(date.getTime()) ? null : date;
}

export function shortDate(text) {
  if (!text) return "";
  const date = readLocal(text);
  if (!date) return text;
  const day = date.toLocaleDateString("tr-TR", { day: "numeric", month: "short" });
  const time = date.toLocaleTimeString("tr-TR", { hour: "2-digit", minute: "2-digit" });
  return day + " " + time;
}

export function dayDate(text) {
  if (!text) return "—";
  const date = readLocal(text);
  if (!date) return text;
  return date.toLocaleDateString("tr-TR", { day: "numeric", month: "long", year: "numeric" });
}

// The dot is always a thousands separator and the first comma the decimal point. An amount whose
// kuruş count is not an exact integer in a double (a pasted huge number) is as invalid as letters.
export function toKurus(text) {
  const cleaned = String(text ?? "")
    .trim()
    .replace(/\s+/g, "")
    .replace(/\./g, "")
    .replace(",", ".");
  const value = Number(cleaned);
  if (!Number.isFinite(value)) return NaN;
  const kurus = Math.round(value * 100);
  return Number.isSafeInteger(kurus) ? kurus : NaN;
}

export function isValidKurus(kurus) {
  return Number.isSafeInteger(kurus);
}

// Liras with a decimal comma and no thousands separators, so the field reads back unchanged:
// 125050 kuruş → "1250,5".
export function lirasForField(kurus) {
  const value = Number(kurus) || 0;
  return String(value / 100).replace(".", ",");
}

export function statusBadge(status) {
  return STATUS[status] || [String(status ?? ""), "plain"];
}

export function phoneTitle(phone) {
  const name = [phone.brand_name || "", phone.model_name || ""].join(" ").trim();
  return name || "Telefon #" + phone.id;
}

export function phoneSubtitle(phone) {
  const parts = [];
  if (phone.storage_gb) parts.push(phone.storage_gb + " GB");
  if (phone.color) parts.push(phone.color);
  if (phone.cosmetic_grade) parts.push(phone.cosmetic_grade);
  if (phone.etiket_numarasi) parts.push("Etiket " + phone.etiket_numarasi);
  return parts.length ? parts.join(" · ") : phone.imei1 || "";
}

// Counted against midnight UTC of the end date, as the browser reads a bare date; the desktop counts
// to the end of the local day instead.
export function warrantyDaysLeft(warrantyUntil, now) {
  if (!warrantyUntil) return { text: "—", urgent: false };
  const end = new Date(warrantyUntil);
  if (Number.isNaN(end.getTime())) return { text: "—", urgent: false };
  const days = Math.ceil((end.getTime() - now) / DAY_MS);
  if (days < 0) return { text: "Bitti", urgent: true };
  return { text: days + " gün", urgent: days < 30 };
}

export function tillEntryTitle(entry) {
  return entry.phone_label || entry.note || (entry.direction === "in" ? "Tahsilat" : "Ödeme");
}

export function tillMethodLabel(method) {
  if (method === "cash") return "Nakit";
  if (method === "pos") return "Kart";
  return "Havale";
}
