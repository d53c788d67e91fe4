// The sales area: the sales page with its checkout and receipt, the warranty and pending-payments pages.
export { SalesPage } from "./SalesPage";
export { WarrantyPage } from "./WarrantyPage";
export { PendingPaymentsPage } from "./PendingPaymentsPage";
