// The mobile panel's entry: ES modules, no framework, no build step. It gathers the views, joins
// the API client to the shell and starts the panel once the page has it.
import { get, onSessionEnd } from "./js/api.js";
import { $, errorBox, setTitle } from "./js/dom.js";
import { closeSheet, onHistoryStep, sheetOpen } from "./js/sheet.js";
import { resumeSession, route, SESSION_GONE, showPair, signOut, start, submitPair, useViews } from "./js/shell.js";
import { viewDashboard } from "./js/views/dashboard.js";
import { viewPending } from "./js/views/pending.js";
import { viewPhones } from "./js/views/phones.js";
import { viewPurchase } from "./js/views/purchase.js";
import { viewSettings } from "./js/views/settings.js";
import { viewTill } from "./js/views/till.js";
import { viewWarranty } from "./js/views/warranty.js";

const NO_CONNECTION = "Bağlantı yok";

export const VIEWS = { viewDashboard, viewPhones, viewPurchase, viewTill, viewPending, viewWarranty, viewSettings };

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
