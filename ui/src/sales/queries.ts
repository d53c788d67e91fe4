// The statements of the sales pages and the query keys they are cached under.
import pendingPaymentsText from "@queries/pending-payments.sql?raw";
import warrantyText from "@queries/warranty.sql?raw";

import { dbSelect, dbSelectOne } from "../shell";
import type { PendingPaymentRow, SaleListRow, SellablePhone, WarrantyRow } from "./rows";
import salePhoneText from "./sql/sale-phone.sql?raw";
import saleStockText from "./sql/sale-stock.sql?raw";
import salesText from "./sql/sales.sql?raw";

/** $1 the trimmed search, $2 the same between "%" signs: the form the list statements take. */
function searchValues(search: string): [string, string] {
  const trimmed = search.trim();
  return [trimmed, `%${trimmed}%`];
}

export function fetchSaleStock(search: string): Promise<SellablePhone[]> {
  return dbSelect<SellablePhone>(saleStockText, searchValues(search));
}

/** The phone the checkout was opened for, whatever its state now; not cached. */
export function fetchSalePhone(phoneId: number): Promise<SellablePhone | null> {
  return dbSelectOne<SellablePhone>(salePhoneText, [phoneId]);
}

export function fetchSales(search: string): Promise<SaleListRow[]> {
  return dbSelect<SaleListRow>(salesText, searchValues(search));
}

export function fetchWarranties(soon: boolean): Promise<WarrantyRow[]> {
  return dbSelect<WarrantyRow>(warrantyText, [soon ? 1 : 0]);
}

const ASCENDING = "ORDER BY remaining ASC";

// The shared statement is the API's, smallest remaining first; the page starts with the largest.
const pendingDescendingText = pendingPaymentsText.replace(ASCENDING, "ORDER BY remaining DESC");
if (pendingDescendingText === pendingPaymentsText) throw new Error(`pending-payments.sql lost its "${ASCENDING}"`);

export function pendingPaymentsStatement(ascending: boolean): string {
  return ascending ? pendingPaymentsText : pendingDescendingText;
}

export function fetchPendingPayments(ascending: boolean): Promise<PendingPaymentRow[]> {
  return dbSelect<PendingPaymentRow>(pendingPaymentsStatement(ascending));
}

/** The cache keys a sale's save or deletion marks stale, in this order. */
export const saleWriteKeys = ["sales", "phones", "phone-counts", "sale-stock", "phone-detail"] as const;

/** The cache keys a collection marks stale, in this order. */
export const collectionKeys = ["pending-payments", "sales", "dashboard-kpis"] as const;
