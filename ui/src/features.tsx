// The composition root of the pages: the one place where the frame meets the feature folders.
// A feature adds its page to `pageRoutes` (path as in the sidebar), its always-mounted overlay to
// `frameOverlays` (the quick purchase dialog, the phone drawer), and anything that must run beside
// the first-run gate to `gateCompanions` (the silent update check). A path with no route leaves the
// page area empty.
//
// Each page is its own chunk, loaded when it is first opened: the first drawing parses only the
// frame and the page it shows, and the PDF writer and the charts come with the pages that use
// them. The overlays and companions are imported from their own files, not through the feature's
// index, so that nothing pulls a page into the frame's chunk.
import type { ComponentType } from "react";

import { PageLoading } from "./shell/layout/PageLoading";
import { onDemand } from "./shell/onDemand";
import { UpdateChecker } from "./settings/UpdateChecker";
import { PhoneDrawer } from "./stock/card/PhoneDrawer";
import { QuickPurchaseDialog } from "./stock/purchase/QuickPurchaseDialog";

export interface PageRoute {
  path: string;
  page: ComponentType;
}

// A page module's named export as a component that loads with its chunk, showing the bare page
// area meanwhile.
function page<Name extends string>(load: () => Promise<Record<Name, ComponentType>>, name: Name): ComponentType {
  return onDemand(load, name, PageLoading);
}

export const pageRoutes: readonly PageRoute[] = [
  { path: "/", page: page(() => import("./money/dashboard/DashboardPage"), "DashboardPage") },
  { path: "/telefonlar", page: page(() => import("./stock/pages/PhonesPage"), "PhonesPage") },
  { path: "/alislar", page: page(() => import("./stock/pages/PurchasesPage"), "PurchasesPage") },
  { path: "/satislar", page: page(() => import("./sales/SalesPage"), "SalesPage") },
  { path: "/garanti", page: page(() => import("./sales/WarrantyPage"), "WarrantyPage") },
  { path: "/bekleyen-odemeler", page: page(() => import("./sales/PendingPaymentsPage"), "PendingPaymentsPage") },
  { path: "/kasa", page: page(() => import("./money/till/TillPage"), "TillPage") },
  { path: "/gecmis-raporlar", page: page(() => import("./money/archive/ReportArchivePage"), "ReportArchivePage") },
  { path: "/ayarlar", page: page(() => import("./settings/SettingsPage"), "SettingsPage") },
  { path: "/veri-yonetimi", page: page(() => import("./settings/DataManagementPage"), "DataManagementPage") },
];

export const frameOverlays: readonly ComponentType[] = [QuickPurchaseDialog, PhoneDrawer];

export const gateCompanions: readonly ComponentType[] = [UpdateChecker];
