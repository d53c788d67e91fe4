// The lists of the phones and purchases pages.
import { dbSelect } from "../../shell";
import phoneCountsSql from "../sql/phone-counts.sql?raw";
import phonesSql from "../sql/phones.sql?raw";
import purchasesSql from "../sql/purchases.sql?raw";

export interface StatusCount {
  status: string;
  n: number;
}

export interface PhoneRow {
  id: number;
  imei1: string | null;
  imei2: string | null;
  brand_name: string | null;
  model_name: string | null;
  color: string | null;
  storage_gb: number | null;
  cosmetic_grade: string | null;
  battery_health: number | null;
  status: string;
  region: string | null;
  etiket_numarasi: string | null;
  total_cost: number | null;
}

export interface PurchaseListRow {
  id: number;
  date: string;
  phone_id: number;
  price: number;
  payment_method: string;
  imei1: string | null;
  label: string;
  contact_name: string | null;
}

/** The tabs of the phones page. Returned phones have none and show only under "Tümü". */
export const phoneTabs: readonly { key: string; label: string }[] = [
  { key: "in_stock", label: "Stokta" },
  { key: "reserved", label: "Rezerve" },
  { key: "consigned", label: "Konsinye" },
  { key: "scrap", label: "Hurda" },
  { key: "all", label: "Tümü" },
];

/** The bound values of the phone list: the tab, then each search trimmed and between "%". */
export function phoneListValues(tab: string, search: string, tag: string): string[] {
  const s = search.trim();
  const t = tag.trim();
  return [tab, s, `%${s}%`, t, `%${t}%`];
}

/** A tab's count pill: its status's count, and for "Tümü" the sum of every status shown here. */
export function tabCount(tab: string, counts: readonly StatusCount[]): number {
  if (tab === "all") return counts.reduce((sum, c) => sum + c.n, 0);
  return counts.find((c) => c.status === tab)?.n ?? 0;
}

export const loadStatusCounts = () => dbSelect<StatusCount>(phoneCountsSql);
export const loadPhones = (tab: string, search: string, tag: string) => dbSelect<PhoneRow>(phonesSql, phoneListValues(tab, search, tag));
export const loadPurchases = () => dbSelect<PurchaseListRow>(purchasesSql);
