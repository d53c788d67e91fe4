// The mobile panel's entry: ES modules, no framework, no build step. It gathers the views, joins
// the API client to the shell and starts the panel once the page has it.
import { ApiError, get, onSessionEnd, UNREACHABLE } from "./js/api.js";
import { $, errorBox, setTitle } from "./js/dom.js";
import { closeSheet, onHistoryStep, sheetOpen } from "./js/sheet.js";
import { resumeSession, route, SESSION_GONE, showPair, signOut, start, submitPair, useViews } from "./js/shell.js";
import { viewDashboard } from "./js/views/dashboard.js";

const NO_CONNECTION = "Bağlantı yok";

// The views past the first screen, by their module, each fetched the first time it is opened: the
// first load carries the pairing screen and the dashboard, not the code of every view.
export const LATER_VIEWS = {
  viewPhones: "./js/views/phones.js",
  viewPurchase: "./js/views/purchase.js",
  viewTill: "./js/views/till.js",
  viewPending: "./js/views/pending.js",
  viewWarranty: "./js/views/warranty.js",
  viewSettings: "./js/views/settings.js",
};

// A view fetched when first opened, through `load` (the page's own import). A fetch that fails
// (the computer gone meanwhile) is shown as any request the computer did not answer, and the next
// opening asks under an address of its own: an older engine keeps a failed import under its
// address and hands the same failure back for the rest of the page's life. The server answers the
// address with its query as it answers the bare one, and the view's own imports are the same
// modules the page already has.
export function fetchedWhenOpened(name, file, load = (url) => import(url)) {
  let failures = 0;
  return async (pane) => {
    let module;
    try {
      module = await load(failures === 0 ? file : `${file}?retry=${failures}`);
    } catch (error) {
      if (!(error instanceof TypeError)) throw error;
      failures += 1;
      throw new ApiError(UNREACHABLE, 0);
    }
    return module[name](pane);
  };
}

export const VIEWS = { viewDashboard };
for (const [name, file] of Object.entries(LATER_VIEWS)) VIEWS[name] = fetchedWhenOpened(name, file);

async function boot() {
  useViews(VIEWS);
  onSessionEnd(() => signOut(SESSION_GONE));
  const paired = resumeSession();
  $("pairForm").addEventListener("submit", submitPair);
  $("refreshBtn").addEventListener("click", () => route());
  $("viewTitle").addEventListener("dblclick", () => {
    location.hash = "#/ayarlar";
  });
  for (const closer of document.querySelectorAll("[data-close]")) closer.addEventListener("click", closeSheet);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && sheetOpen()) closeSheet();
  });
  window.addEventListener("hashchange", () => route());
  window.addEventListener("popstate", onHistoryStep);
  // The tab bar also retries after a failed start: a click on the current tab fires no hashchange.
  for (const link of document.querySelectorAll(".tabbar a")) {
    link.addEventListener("click", () => {
      if (link.getAttribute("href") === location.hash) route();
    });
  }
  if (!paired) {
    showPair();
    return;
  }
  try {
    await get("/ping");
    start();
  } catch (error) {
    $("pair").hidden = true;
    $("app").hidden = false;
    setTitle(NO_CONNECTION);
    $("view").replaceChildren(errorBox(error.message));
  }
}

// The node tests import this module for its table of views; they have no page to start.
if (typeof document !== "undefined" && document.getElementById("pairForm")) boot();
