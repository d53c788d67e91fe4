// Renders the interface's root tree the way App does, with a fresh query cache and a store put
// back to its start values, so tests do not share cached answers, toasts or open overlays.
import { render } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { HashRouter } from "react-router";
import { createQueryClient } from "../shell/queryClient";
import { RootGate } from "../shell/layout/RootGate";
import { useUiStore } from "../shell/store";
import { installFakeBridge, type Answer } from "./fakeBridge";

// The frame loads each page when it is first opened. In the window that is a file from the
// embedded table; here it would be a module transformed on first use, which on a busy machine can
// outlast a test's wait for the page's first rows. Loading them with this helper keeps that cost
// out of the tests.
import "../money/dashboard/DashboardPage";
import "../money/till/TillPage";
import "../money/archive/ReportArchivePage";
import "../sales/SalesPage";
import "../sales/WarrantyPage";
import "../sales/PendingPaymentsPage";
import "../settings/SettingsPage";
import "../settings/DataManagementPage";
import "../stock/pages/PhonesPage";
import "../stock/pages/PurchasesPage";

const startValues = useUiStore.getState();

/** A route that no feature serves, so the frame is tested on its own, without a page's statements. */
export const NO_PAGE_HASH = "#/bos-sayfa";

/** `routeState` is left on the first location, as a navigation with state would (`{mode: "checkout"}`). */
export function renderRoot(answer: Answer, hash = NO_PAGE_HASH, routeState?: unknown) {
  // Replaced in place: setting location.hash would queue a hashchange that can land after the test's
  // first navigation and take the router back to this entry.
  const state = routeState === undefined ? null : { usr: routeState, key: "entry", idx: 0 };
  window.history.replaceState(state, "", hash || window.location.pathname);
  useUiStore.setState(startValues, true);
  const bridge = installFakeBridge(answer);
  render(
    <QueryClientProvider client={createQueryClient()}>
      <HashRouter>
        <RootGate />
      </HashRouter>
    </QueryClientProvider>,
  );
  return { bridge, useUiStore };
}

export const completedProfile = { companyName: "Yıldız", ownerName: "", phone: "", city: "", completed: true };

/** Answers what every frame start asks (a completed profile, the version, the load); the rest goes to `extra`. */
export const frameAnswer =
  (extra: Answer = () => []): Answer =>
  (cmd, args) => {
    if (cmd === "get_shop_profile") return completedProfile;
    if (cmd === "plugin:app|version") return "2.0.6";
    if (cmd === "plugin:sql|load") return "sqlite:kivo.db";
    return extra(cmd, args);
  };
