// The composition root of the pages: the one place where the frame meets the feature folders.
// A feature adds its page to `pageRoutes` (path as in the sidebar), its always-mounted overlay to
// `frameOverlays` (the quick purchase dialog, the phone drawer), and anything that must run beside
// the first-run gate to `gateCompanions` (the silent update check). A path with no route leaves the
// page area empty.
import type { ComponentType } from "react";

import { DashboardPage, ReportArchivePage, TillPage } from "./money";
import { PendingPaymentsPage, SalesPage, WarrantyPage } from "./sales";
import { DataManagementPage, SettingsPage, UpdateChecker } from "./settings";
import { PhoneDrawer, PhonesPage, PurchasesPage, QuickPurchaseDialog } from "./stock";

export interface PageRoute {
  path: string;
  page: ComponentType;
}

export const pageRoutes: readonly PageRoute[] = [
  { path: "/", page: DashboardPage },
  { path: "/telefonlar", page: PhonesPage },
  { path: "/alislar", page: PurchasesPage },
  { path: "/satislar", page: SalesPage },
  { path: "/garanti", page: WarrantyPage },
  { path: "/bekleyen-odemeler", page: PendingPaymentsPage },
  { path: "/kasa", page: TillPage },
  { path: "/gecmis-raporlar", page: ReportArchivePage },
  { path: "/ayarlar", page: SettingsPage },
  { path: "/veri-yonetimi", page: DataManagementPage },
];

export const frameOverlays: readonly ComponentType[] = [QuickPurchaseDialog, PhoneDrawer];

export const gateCompanions: readonly ComponentType[] = [UpdateChecker];
