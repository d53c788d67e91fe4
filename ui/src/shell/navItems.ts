import {
  ArrowDownToLine,
  ArrowUpFromLine,
  Database,
  HandCoins,
  History,
  LayoutDashboard,
  Settings,
  ShieldCheck,
  Smartphone,
  Wallet,
  type LucideIcon,
} from "lucide-react";

export interface NavItem {
  path: string;
  label: string;
  icon: LucideIcon;
  /** The digit that Control plus it opens. */
  digit: string;
}

/** The sidebar's entries, in their order. */
export const navItems: readonly NavItem[] = [
  { path: "/", label: "Dashboard", icon: LayoutDashboard, digit: "1" },
  { path: "/telefonlar", label: "Telefonlar", icon: Smartphone, digit: "2" },
  { path: "/alislar", label: "Alışlar", icon: ArrowDownToLine, digit: "3" },
  { path: "/satislar", label: "Satışlar", icon: ArrowUpFromLine, digit: "4" },
  { path: "/garanti", label: "Garanti", icon: ShieldCheck, digit: "5" },
  { path: "/bekleyen-odemeler", label: "Bekleyen Ödemeler", icon: HandCoins, digit: "9" },
  { path: "/kasa", label: "Kasa", icon: Wallet, digit: "6" },
  { path: "/gecmis-raporlar", label: "Geçmiş Raporlar", icon: History, digit: "0" },
  { path: "/ayarlar", label: "Ayarlar", icon: Settings, digit: "7" },
  { path: "/veri-yonetimi", label: "Veri Yönetimi", icon: Database, digit: "8" },
];

/** Control with a digit opens these paths. */
export const shortcutRoutes: Readonly<Record<string, string>> = Object.fromEntries(navItems.map((item) => [item.digit, item.path]));

/** The command palette's page entries: the first seven sidebar pages but the pending payments. */
export const palettePages: readonly NavItem[] = ["/", "/telefonlar", "/alislar", "/satislar", "/garanti", "/kasa", "/ayarlar"].map((path) =>
  navItems.find((item) => item.path === path)!,
);

/** A sidebar link is active on its own path and below it; "/" only on itself. */
export function isNavActive(itemPath: string, currentPath: string): boolean {
  if (itemPath === "/") return currentPath === "/";
  return currentPath === itemPath || currentPath.startsWith(itemPath + "/");
}
