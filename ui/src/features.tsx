// The composition root of the pages: the one place where the frame meets the feature folders.
// A feature adds its page to `pageRoutes` (path as in the sidebar), its always-mounted overlay to
// `frameOverlays` (the quick purchase dialog, the phone drawer), and anything that must run beside
// the first-run gate to `gateCompanions` (the silent update check). A path with no route leaves the
// page area empty.
import type { ComponentType } from "react";

import { DataManagementPage, SettingsPage, UpdateChecker } from "./settings";
import { DashboardPage, ReportArchivePage, TillPage } from "./money";

export interface PageRoute {
  path: string;
  page: ComponentType;
}

export const pageRoutes: readonly PageRoute[] = [
  { path: "/", page: DashboardPage },
  { path: "/kasa", page: TillPage },
  { path: "/gecmis-raporlar", page: ReportArchivePage },
  { path: "/ayarlar", page: SettingsPage },
  { path: "/veri-yonetimi", page: DataManagementPage },
];

export const frameOverlays: readonly ComponentType[] = [];

export const gateCompanions: readonly ComponentType[] = [UpdateChecker];
