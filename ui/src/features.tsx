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

// The address at which a chunk is asked for after `failures` failed loads. A chunk that threw as it
// was evaluated stays, under its address, a module that threw, and a second import of that address
// never settles in this engine: each retry asks at an address of its own, which the embedded files
// answer as the address without its query.
function attemptAddress(url: string, failures: number): string {
  return failures === 0 ? url : `${url}${url.includes("?") ? "&" : "?"}deneme=${failures}`;
}

// A window driven over WebDriver (only a test build, started for automation, allows that) lets the
// end-to-end suite name a module to load in place of a page's chunk, as
// `window.kivoPageChunks = {"/kasa": url}`, so that it can open a page whose chunk is missing or
// throws as it is evaluated. A user's window is never driven and loads its own chunks.
function standInChunk<Name extends string>(path: string, failures: number): Promise<PageModule<Name>> | undefined {
  if (!navigator.webdriver) return undefined;
  const url = (window as { kivoPageChunks?: Record<string, string> }).kivoPageChunks?.[path];
  return url === undefined ? undefined : import(/* @vite-ignore */ attemptAddress(url, failures));
}

// A page module's exports out of the chunk that holds it. The bundler may put a page into a chunk
// shared with others, which then exports the page's exports as one object of its own.
function pageModule<Name extends string>(chunk: Record<string, unknown>, name: Name): PageModule<Name> {
  if (name in chunk) return chunk as PageModule<Name>;
  const held = Object.values(chunk).find((value) => typeof value === "object" && value !== null && name in value);
  return (held ?? chunk) as PageModule<Name>;
}

// The route of a page module's named export, loaded with its chunk, showing the bare page area
// meanwhile. The first load goes through the bundler's own import, which fetches the chunk's
// imports beside it; a retry imports the chunk's address.
function route<Name extends string>(
  path: string,
  load: () => Promise<PageModule<Name>>,
  chunk: string,
  name: Name,
): PageRoute {
  const attempt = (failures: number): Promise<PageModule<Name>> =>
    standInChunk<Name>(path, failures) ??
    (failures === 0
      ? load()
      : import(/* @vite-ignore */ attemptAddress(chunk, failures)).then((held) => pageModule(held, name)));
  return { path, page: onDemand(attempt, name, PageLoading) };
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
