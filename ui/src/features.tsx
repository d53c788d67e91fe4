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
import { onDemand } from "./shell/onDemand";
import { StartNotices } from "./settings/StartNotices";
import { UpdateChecker } from "./settings/UpdateChecker";
import { PhoneDrawer } from "./stock/card/PhoneDrawer";
import { QuickPurchaseDialog } from "./stock/purchase/QuickPurchaseDialog";

export interface PageRoute {
  path: string;
  page: ComponentType;
}

type PageModule<Name extends string> = Record<Name, ComponentType>;

// A window driven over WebDriver (only a test build, started for automation, allows that) lets the
// end-to-end suite name a module to load in place of a page's chunk, as
// `window.kivoPageChunks = {"/kasa": url}`, so that it can open a page whose chunk is missing or
// throws as it is evaluated. A user's window is never driven and loads its own chunks.
function standInChunk<Name extends string>(path: string): Promise<PageModule<Name>> | undefined {
  if (!navigator.webdriver) return undefined;
  const url = (window as { kivoPageChunks?: Record<string, string> }).kivoPageChunks?.[path];
  return url === undefined ? undefined : import(/* @vite-ignore */ url);
}

// The route of a page module's named export, loaded with its chunk, showing the bare page area
// meanwhile.
function route<Name extends string>(path: string, load: () => Promise<PageModule<Name>>, name: Name): PageRoute {
  return { path, page: onDemand(() => standInChunk<Name>(path) ?? load(), name, PageLoading) };
}

export const pageRoutes: readonly PageRoute[] = [
  route("/", () => import("./money/dashboard/DashboardPage"), "DashboardPage"),
  route("/telefonlar", () => import("./stock/pages/PhonesPage"), "PhonesPage"),
  route("/alislar", () => import("./stock/pages/PurchasesPage"), "PurchasesPage"),
  route("/satislar", () => import("./sales/SalesPage"), "SalesPage"),
  route("/garanti", () => import("./sales/WarrantyPage"), "WarrantyPage"),
  route("/bekleyen-odemeler", () => import("./sales/PendingPaymentsPage"), "PendingPaymentsPage"),
  route("/kasa", () => import("./money/till/TillPage"), "TillPage"),
  route("/gecmis-raporlar", () => import("./money/archive/ReportArchivePage"), "ReportArchivePage"),
  route("/ayarlar", () => import("./settings/SettingsPage"), "SettingsPage"),
  route("/veri-yonetimi", () => import("./settings/DataManagementPage"), "DataManagementPage"),
];

export const frameOverlays: readonly ComponentType[] = [QuickPurchaseDialog, PhoneDrawer];

export const gateCompanions: readonly ComponentType[] = [UpdateChecker, StartNotices];
