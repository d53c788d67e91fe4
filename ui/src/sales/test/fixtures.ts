// A small shop for the sales pages' tests: the rows each statement would answer, and a bridge that
// answers the pages' statements from them by recognising each statement's own text.
import type { Answer } from "../../test/fakeBridge";
import { frameAnswer } from "../../test/renderFrame";
import type { PendingPaymentRow, SaleListRow, SellablePhone, WarrantyRow } from "../rows";

export const phone: SellablePhone = {
  id: 7,
  label: "Apple iPhone 13",
  imei1: null,
  storage_gb: 128,
  color: "Siyah",
  cosmetic_grade: "İyi",
  region: "domestic",
  purchase_price: 1200000,
  total_cost: 1250050,
  warranty_until: null,
};

export const otherPhone: SellablePhone = {
  ...phone,
  id: 8,
  label: "Samsung Galaxy A54",
  imei1: "356938035643809",
  total_cost: 800000,
  purchase_price: 800000,
};

export const sale: SaleListRow = {
  id: 31,
  date: "2026-02-14 09:05:00",
  phone_id: 5,
  price: 1000000,
  amount_paid: 400000,
  payment_method: "pos",
  commission_amount: 23900,
  imei1: "356938035643817",
  label: "Apple iPhone 12",
  customer_name: "Ayşe Kaya",
  net_profit: 76100,
  warranty_months: null,
  warranty_type: null,
};

export const paidSale: SaleListRow = {
  ...sale,
  id: 30,
  date: "2026-02-13 16:40:00",
  phone_id: 4,
  price: 500000,
  amount_paid: 500000,
  payment_method: "cash",
  commission_amount: 0,
  imei1: null,
  label: "Telefon #4",
  customer_name: null,
  net_profit: -20000,
};

export interface ShopAnswers {
  stock?: SellablePhone[];
  onePhone?: SellablePhone | null;
  sales?: SaleListRow[];
  warranties?: WarrantyRow[];
  pending?: PendingPaymentRow[];
  /** Any other command (save_sale, delete_sale, the dialog, …). */
  command?: Answer;
}

/** Which of the pages' statements a select is, by its own text. */
export function statementOf(query: string): "stock" | "onePhone" | "sales" | "warranties" | "pending" | "other" {
  if (query.includes("LIMIT 60")) return "stock";
  if (query.includes("WHERE p.id = $1")) return "onePhone";
  if (query.includes("LIMIT 300")) return "sales";
  if (query.includes("warranty_until IS NOT NULL")) return "warranties";
  if (query.includes("amount_paid < s.price")) return "pending";
  return "other";
}

export function shopAnswer(shop: ShopAnswers): Answer {
  return frameAnswer((cmd, args) => {
    if (cmd === "plugin:sql|select") {
      switch (statementOf(String(args.query))) {
        case "stock":
          return shop.stock ?? [];
        case "onePhone":
          return shop.onePhone ? [shop.onePhone] : [];
        case "sales":
          return shop.sales ?? [];
        case "warranties":
          return shop.warranties ?? [];
        case "pending":
          return shop.pending ?? [];
        default:
          return [];
      }
    }
    return shop.command ? shop.command(cmd, args) : null;
  });
}
