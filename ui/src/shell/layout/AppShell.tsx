import { Suspense } from "react";
import { Route, Routes } from "react-router";
import { frameOverlays, pageRoutes } from "../../features";
import { CommandPalette } from "../keyboard/CommandPalette";
import { useGlobalShortcuts } from "../keyboard/useGlobalShortcuts";
import { Sidebar } from "./Sidebar";
import { StatusBar } from "./StatusBar";
import { TopBar } from "./TopBar";

/**
 * What the page area holds while a page's chunk is still loading: the bare page area and
 * nothing else, so that no message or empty list shows for a moment before the page draws.
 */
function PageLoading() {
  return <div data-testid="page-loading" aria-busy="true" className="h-full w-full" />;
}

/**
 * The frame every page lives in: sidebar, top bar, the routed page area and the status bar, with
 * the palette and the feature overlays mounted beside them. It installs the shortcuts, so they and
 * the barcode capture work only while the frame shows.
 */
export function AppShell() {
  useGlobalShortcuts();
  return (
    <div className="flex h-full w-full">
      <Sidebar />
      <div className="flex min-w-0 flex-1 flex-col">
        <TopBar />
        <main data-testid="page-area" className="relative min-h-0 flex-1 overflow-hidden">
          <Routes>
            {pageRoutes.map(({ path, page: Page }) => (
              // A boundary of its own for each page: a page still loading shows the bare page area
              // at once, while the sidebar and the rest of the frame already show the new route.
              <Route
                key={path}
                path={path}
                element={
                  <Suspense key={path} fallback={<PageLoading />}>
                    <Page />
                  </Suspense>
                }
              />
            ))}
            <Route path="*" element={null} />
          </Routes>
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
