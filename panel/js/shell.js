// The shell around the views: the pairing screen, the session and the navigation between views.
import { get, hasToken, post, setToken } from "./api.js";
import { checkPin, DEFAULT_DEVICE_NAME } from "./checks.js";
import { $, el, errorBox, showError } from "./dom.js";
import { closeSheet, sheetOpen } from "./sheet.js";

const TOKEN_KEY = "kivo.token";
const NAME_KEY = "kivo.deviceName";

export const SESSION_GONE = "Oturum geçersiz. Yeniden eşleştirin.";

export const ROUTES = {
  "#/pano": { view: "viewDashboard", tab: "pano" },
  "#/telefonlar": { view: "viewPhones", tab: "telefonlar" },
  "#/alis": { view: "viewPurchase", tab: "alis" },
  "#/kasa": { view: "viewTill", tab: "kasa" },
  "#/tahsilat": { view: "viewPending", tab: "tahsilat" },
  "#/garanti": { view: "viewWarranty", tab: null },
  "#/ayarlar": { view: "viewSettings", tab: null },
};
const HOME_ROUTE = "#/pano";

// The views by the names ROUTES gives them. The entry script hands them in: the views redraw
// through route(), so importing them here would make a cycle of the two.
let views = {};

export function useViews(table) {
  views = table;
}

function storageGet(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}
function storageSet(key, value) {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // A private window may refuse storage; the session then lasts as long as the page.
  }
}

// The token kept from an earlier pairing, taken up again; false when there is none.
export function resumeSession() {
  setToken(storageGet(TOKEN_KEY) || "");
  return hasToken();
}

export function showPair(message) {
  $("app").hidden = true;
  closeSheet();
  $("pair").hidden = false;
  const errorLine = $("pairError");
  if (message) showError(errorLine, message);
  else errorLine.hidden = true;
  $("deviceName").value = storageGet(NAME_KEY) || DEFAULT_DEVICE_NAME;
  get("/info")
    .then((info) => {
      if (info && info.shopName) $("pairShop").textContent = info.shopName;
    })
    .catch(() => {});
}

export function signOut(message) {
  setToken("");
  storageSet(TOKEN_KEY, null);
  showPair(message);
}

export async function submitPair(event) {
  event.preventDefault();
  const button = $("pairSubmit");
  const line = $("pairError");
  const checked = checkPin($("pin").value, $("deviceName").value);
  if (checked.error) {
    showError(line, checked.error);
    return;
  }
  button.disabled = true;
  button.textContent = "Bağlanıyor…";
  line.hidden = true;
  try {
    const reply = await post("/pair", { pin: checked.pin, deviceName: checked.deviceName, platform: "web" });
    setToken(reply.token);
    storageSet(TOKEN_KEY, reply.token);
    storageSet(NAME_KEY, checked.deviceName);
    $("pin").value = "";
    start();
  } catch (error) {
    showError(line, error.message);
  } finally {
    button.disabled = false;
    button.textContent = "Bağlan";
  }
}

export function currentRoute(hash = location.hash) {
  return Object.prototype.hasOwnProperty.call(ROUTES, hash) ? hash : HOME_ROUTE;
}

// The route to draw, written into the address when the address holds none. Replaced, not set: a
// set hash adds a history entry and routes again through hashchange, which Chromium delivers about
// a tenth of a second later, on every first visit to the bare address.
export function settleAddress(loc, hist) {
  const hash = currentRoute(loc.hash);
  if (hash !== loc.hash) hist.replaceState(hist.state, "", hash);
  return hash;
}

export function start() {
  $("pair").hidden = true;
  $("app").hidden = false;
  settleAddress(location, history);
  route();
}

export async function route() {
  if (!hasToken()) return;
  if (sheetOpen()) closeSheet();
  const entry = ROUTES[currentRoute()];
  for (const link of document.querySelectorAll(".tabbar a")) {
    if (link.dataset.tab === entry.tab) link.setAttribute("aria-current", "page");
    else link.removeAttribute("aria-current");
  }
  // Each run draws into a pane of its own: when the user moves on while a slow view still loads,
  // the newer view's pane replaces it, and what the older one finishes lands in a detached pane.
  const pane = el("div", "pane");
  $("view").replaceChildren(pane);
  pane.classList.add("busy");
  try {
    await views[entry.view](pane);
  } catch (error) {
    pane.replaceChildren(errorBox(error.message));
  } finally {
    pane.classList.remove("busy");
  }
}
