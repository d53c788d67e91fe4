import { Route, Routes, useLocation } from "react-router";
import { frameOverlays, pageRoutes } from "../../features";
import { CommandPalette } from "../keyboard/CommandPalette";
import { useGlobalShortcuts } from "../keyboard/useGlobalShortcuts";
import { PageBoundary } from "./PageBoundary";
import { Sidebar } from "./Sidebar";
import { StatusBar } from "./StatusBar";
import { TopBar } from "./TopBar";

/**
 * The frame every page lives in: sidebar, top bar, the routed page area and the status bar, with
 * the palette and the feature overlays mounted beside them. It installs the shortcuts, so they and
 * the barcode capture work only while the frame shows. A page that fails to draw fails inside the
 * page area alone.
 */
export function AppShell() {
  useGlobalShortcuts();
  const location = useLocation();
  return (
    <div className="flex h-full w-full">
      <Sidebar />
      <div className="flex min-w-0 flex-1 flex-col">
        <TopBar />
        <main data-testid="page-area" className="relative min-h-0 flex-1 overflow-hidden">
          <PageBoundary visit={location.key}>
            <Routes>
              {pageRoutes.map(({ path, page: Page }) => (
                // A page still loading shows the bare page area at once, while the sidebar and the
                // rest of the frame already show the new route.
                <Route key={path} path={path} element={<Page />} />
              ))}
              <Route path="*" element={null} />
            </Routes>
          </PageBoundary>
        </main>
        <StatusBar />
      </div>
      <CommandPalette />
      {frameOverlays.map((Overlay, index) => (
        <Overlay key={index} />
      ))}
    </div>
  );
}
