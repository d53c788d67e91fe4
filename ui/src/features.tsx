// The composition root of the pages: the one place where the frame meets the feature folders.
// A feature adds its page to `pageRoutes` (path as in the sidebar), its always-mounted overlay to
// `frameOverlays` (the quick purchase dialog, the phone drawer), and anything that must run beside
// the first-run gate to `gateCompanions` (the silent update check, the start's notices). A path
// with no route leaves the page area empty.
//
// Each page is its own chunk, loaded when it is first opened: the first drawing parses only the
// frame and the page it shows, and the PDF writer and the charts come with the pages that use
// them. The overlays and companions are imported from their own files, not through the feature's
// index, so that nothing pulls a page into the frame's chunk.
import type { ComponentType } from "react";

import { PageLoading } from "./shell/layout/PageLoading";
import { onDemand, retriedChunk } from "./shell/onDemand";
import { StartNotices } from "./settings/StartNotices";
import { UpdateChecker } from "./settings/UpdateChecker";
import { PhoneDrawer } from "./stock/card/PhoneDrawer";
import { QuickPurchaseDialog } from "./stock/purchase/QuickPurchaseDialog";
import dashboardPageChunk from "./money/dashboard/DashboardPage?chunk-url";
import phonesPageChunk from "./stock/pages/PhonesPage?chunk-url";
import purchasesPageChunk from "./stock/pages/PurchasesPage?chunk-url";
import salesPageChunk from "./sales/SalesPage?chunk-url";
import warrantyPageChunk from "./sales/WarrantyPage?chunk-url";
import pendingPaymentsPageChunk from "./sales/PendingPaymentsPage?chunk-url";
import tillPageChunk from "./money/till/TillPage?chunk-url";
import reportArchivePageChunk from "./money/archive/ReportArchivePage?chunk-url";
import settingsPageChunk from "./settings/SettingsPage?chunk-url";
import dataManagementPageChunk from "./settings/DataManagementPage?chunk-url";

export interface PageRoute {
  path: string;
  page: ComponentType;
}

type PageModule<Name extends string> = Record<Name, ComponentType>;

// The route of a page module's named export, loaded with its chunk, showing the bare page area
// meanwhile; a retry asks for the page's chunk at an address of its own.
function route<Name extends string>(path: string, load: () => Promise<PageModule<Name>>, chunk: string, name: Name): PageRoute {
  return { path, page: onDemand(retriedChunk(path, load, chunk, name), name, PageLoading) };
}

export const pageRoutes: readonly PageRoute[] = [
  route("/", () => import("./money/dashboard/DashboardPage"), dashboardPageChunk, "DashboardPage"),
  route("/telefonlar", () => import("./stock/pages/PhonesPage"), phonesPageChunk, "PhonesPage"),
  route("/alislar", () => import("./stock/pages/PurchasesPage"), purchasesPageChunk, "PurchasesPage"),
  route("/satislar", () => import("./sales/SalesPage"), salesPageChunk, "SalesPage"),
  route("/garanti", () => import("./sales/WarrantyPage"), warrantyPageChunk, "WarrantyPage"),
  route("/bekleyen-odemeler", () => import("./sales/PendingPaymentsPage"), pendingPaymentsPageChunk, "PendingPaymentsPage"),
  route("/kasa", () => import("./money/till/TillPage"), tillPageChunk, "TillPage"),
  route("/gecmis-raporlar", () => import("./money/archive/ReportArchivePage"), reportArchivePageChunk, "ReportArchivePage"),
  route("/ayarlar", () => import("./settings/SettingsPage"), settingsPageChunk, "SettingsPage"),
  route("/veri-yonetimi", () => import("./settings/DataManagementPage"), dataManagementPageChunk, "DataManagementPage"),
];

export const frameOverlays: readonly ComponentType[] = [QuickPurchaseDialog, PhoneDrawer];

export const gateCompanions: readonly ComponentType[] = [UpdateChecker, StartNotices];
