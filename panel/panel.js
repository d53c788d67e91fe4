// The mobile panel: one plain script, no framework, no build step. Every text that comes from the
// server reaches the page through textContent or createElement, never as markup, and nothing here
// needs an inline script, style or handler, so the server's content policy can forbid all three.
"use strict";

const TOKEN_KEY = "kivo.token";
const NAME_KEY = "kivo.deviceName";
const DEFAULT_DEVICE_NAME = "Telefonum";

const STATUS = {
  in_stock: ["Stokta", "stock"],
  reserved: ["Rezerve", "reserved"],
  sold: ["Satıldı", "plain"],
  returned: ["İade", "plain"],
  scrap: ["Hurda", "plain"],
  consigned: ["Konsinye", "plain"],
};

const ROUTES = {
  "#/pano": { view: "viewDashboard", tab: "pano" },
  "#/telefonlar": { view: "viewPhones", tab: "telefonlar" },
  "#/alis": { view: "viewPurchase", tab: "alis" },
  "#/kasa": { view: "viewTill", tab: "kasa" },
  "#/tahsilat": { view: "viewPending", tab: "tahsilat" },
  "#/garanti": { view: "viewWarranty", tab: null },
  "#/ayarlar": { view: "viewSettings", tab: null },
};
const HOME_ROUTE = "#/pano";

const PAYMENT_METHODS = [
  ["cash", "Nakit"],
  ["pos", "Kredi kartı"],
  ["transfer", "Havale / EFT"],
];
const GRADES = ["Sıfır", "Sıfır Gibi", "İyi", "Normal", "Temiz Kullanılmış"];
const REGIONS = [
  ["domestic", "Türkiye (TR)"],
  ["import", "Global"],
];
const PHONE_TABS = [
  ["in_stock", "Stokta"],
  ["reserved", "Rezerve"],
  ["consigned", "Konsinye"],
  ["all", "Tümü"],
];

const MSG = {
  unreachable: "Bilgisayara ulaşılamadı. Uygulama hâlâ açık mı?",
  sessionGone: "Oturum geçersiz. Yeniden eşleştirin.",
  sessionInvalid: "Oturum geçersiz.",
  pinFormat: "PIN 6 haneli olmalıdır.",
  noConnection: "Bağlantı yok",
};

const DAY_MS = 86400000;
const LIST_LIMIT_TILL = 60;

class ApiError extends Error {
  constructor(message, status) {
    super(message);
    this.status = status;
  }
}

// ---------------------------------------------------------------------------------------------
// Formatting and local checks: pure, shared by the views and the tests.

const moneyWhole = new Intl.NumberFormat("tr-TR", {
  style: "currency",
  currency: "TRY",
  minimumFractionDigits: 0,
  maximumFractionDigits: 0,
});
const moneyCents = new Intl.NumberFormat("tr-TR", {
  style: "currency",
  currency: "TRY",
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
});

function money(kurus) {
  const value = Number(kurus) || 0;
  return (value % 100 === 0 ? moneyWhole : moneyCents).format(value / 100);
}

// The database writes local times as "YYYY-MM-DD HH:MM:SS"; with a "T" every browser reads them as
// local time. A bare date is read by the browser as midnight UTC.
function readLocal(text) {
  const date = new Date(String(text).replace(" ", "T"));
  return Number.isNaN(date.getTime()) ? null : date;
}

function shortDate(text) {
  if (!text) return "";
  const date = readLocal(text);
  if (!date) return text;
  const day = date.toLocaleDateString("tr-TR", { day: "numeric", month: "short" });
  const time = date.toLocaleTimeString("tr-TR", { hour: "2-digit", minute: "2-digit" });
  return day + " " + time;
}

function dayDate(text) {
  if (!text) return "—";
  const date = readLocal(text);
  if (!date) return text;
  return date.toLocaleDateString("tr-TR", { day: "numeric", month: "long", year: "numeric" });
}

// The dot is always a thousands separator and the first comma the decimal point. An amount whose
// kuruş count is not an exact integer in a double (a pasted huge number) is as invalid as letters.
function toKurus(text) {
  const cleaned = String(text ?? "")
    .trim()
    .replace(/\s+/g, "")
    .replace(/\./g, "")
    .replace(",", ".");
  const value = Number(cleaned);
  if (!Number.isFinite(value)) return NaN;
  const kurus = Math.round(value * 100);
  return Number.isSafeInteger(kurus) ? kurus : NaN;
}

function isValidKurus(kurus) {
  return Number.isSafeInteger(kurus);
}

// Liras with a decimal comma and no thousands separators, so the field reads back unchanged:
// 125050 kuruş → "1250,5".
function lirasForField(kurus) {
  const value = Number(kurus) || 0;
  return String(value / 100).replace(".", ",");
}

function currentRoute(hash = location.hash) {
  return Object.prototype.hasOwnProperty.call(ROUTES, hash) ? hash : HOME_ROUTE;
}

function statusBadge(status) {
  return STATUS[status] || [String(status ?? ""), "plain"];
}

function phoneTitle(phone) {
  const name = [phone.brand_name || "", phone.model_name || ""].join(" ").trim();
  return name || "Telefon #" + phone.id;
}

function phoneSubtitle(phone) {
  const parts = [];
  if (phone.storage_gb) parts.push(phone.storage_gb + " GB");
  if (phone.color) parts.push(phone.color);
  if (phone.cosmetic_grade) parts.push(phone.cosmetic_grade);
  if (phone.etiket_numarasi) parts.push("Etiket " + phone.etiket_numarasi);
  return parts.length ? parts.join(" · ") : phone.imei1 || "";
}

// Counted against midnight UTC of the end date, as the browser reads a bare date; the desktop counts
// to the end of the local day instead.
function warrantyDaysLeft(warrantyUntil, now) {
  if (!warrantyUntil) return { text: "—", urgent: false };
  const end = new Date(warrantyUntil);
  if (Number.isNaN(end.getTime())) return { text: "—", urgent: false };
  const days = Math.ceil((end.getTime() - now) / DAY_MS);
  if (days < 0) return { text: "Bitti", urgent: true };
  return { text: days + " gün", urgent: days < 30 };
}

function errorFromReply(status, text) {
  let body = null;
  if (text) {
    try {
      body = JSON.parse(text);
    } catch {
      body = null;
    }
  }
  const message = body && typeof body.error === "string" && body.error ? body.error : "Sunucu hatası (" + status + ").";
  return new ApiError(message, status);
}

function trimmedOrNull(text) {
  const value = String(text ?? "").trim();
  return value === "" ? null : value;
}

function checkPin(pinText, nameText) {
  const pin = String(pinText ?? "").trim();
  const deviceName = String(nameText ?? "").trim() || DEFAULT_DEVICE_NAME;
  if (!/^[0-9]{6}$/.test(pin)) return { error: MSG.pinFormat };
  return { pin, deviceName };
}

function checkSale(form) {
  const price = toKurus(form.price);
  if (!isValidKurus(price) || price <= 0) return { error: "Geçerli bir satış fiyatı girin." };
  let paid = price;
  if (String(form.paid ?? "").trim() !== "") {
    paid = toKurus(form.paid);
    if (!isValidKurus(paid) || paid < 0) return { error: "Alınan tutar geçersiz." };
  }
  if (paid > price) return { error: "Alınan tutar satış fiyatından büyük olamaz." };
  const method = PAYMENT_METHODS.find(([key]) => key === form.method) || PAYMENT_METHODS[0];
  return {
    args: {
      phoneId: form.phoneId,
      price,
      amountPaid: paid,
      paymentMethod: method[0],
      paymentLabel: method[1],
      customerName: trimmedOrNull(form.customerName),
      // Sent as typed: the server keeps the number the way the seller wrote it.
      customerPhone: trimmedOrNull(form.customerPhone),
      notes: trimmedOrNull(form.notes),
    },
  };
}

function numberOrNull(text) {
  const value = String(text ?? "").trim();
  if (value === "") return null;
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
}

function checkPurchase(form) {
  if (!String(form.brandId ?? "")) return { error: "Marka seçin." };
  const model = String(form.model ?? "").trim();
  if (!model) return { error: "Model girin." };
  const price = toKurus(form.price);
  if (!isValidKurus(price) || price <= 0) return { error: "Geçerli bir alış fiyatı girin." };
  const method = PAYMENT_METHODS.find(([key]) => key === form.method) || PAYMENT_METHODS[0];
  return {
    args: {
      brandId: Number(form.brandId),
      model,
      imei: trimmedOrNull(form.imei),
      color: trimmedOrNull(form.color),
      storageGb: numberOrNull(form.storageGb),
      cosmeticGrade: form.cosmeticGrade || GRADES[0],
      batteryHealth: numberOrNull(form.batteryHealth),
      region: form.region || REGIONS[0][0],
      notes: trimmedOrNull(form.notes),
      etiketNumarasi: trimmedOrNull(form.etiketNumarasi),
      warrantyUntil: null,
      checks: [],
      contactId: null,
      contactName: trimmedOrNull(form.contactName),
      contactPhone: trimmedOrNull(form.contactPhone),
      price,
      paymentMethod: method[0],
      paymentLabel: method[1],
    },
  };
}

function checkTillEntry(form) {
  const amount = toKurus(form.amount);
  if (!isValidKurus(amount) || amount <= 0) return { error: "Geçerli bir tutar girin." };
  const category = String(form.category ?? "").trim();
  if (!category) return { error: "Kategori girin." };
  return {
    args: {
      direction: form.direction === "in" ? "in" : "out",
      method: form.method || PAYMENT_METHODS[0][0],
      amount,
      category,
      description: trimmedOrNull(form.description),
    },
  };
}

function checkPayment(amountText, row) {
  const amount = toKurus(amountText);
  if (!isValidKurus(amount) || amount <= 0) return { error: "Geçerli bir tutar girin." };
  if (amount > Number(row.remaining)) return { error: "Kalan tutardan fazla tahsilat girilemez." };
  return { args: { saleId: row.id, amount } };
}

// Which edits a tag/IMEI form sends, in order: the tag first, so it stays saved when the IMEI is
// refused afterwards.
function phoneEditRequests(phone, tagText, imeiText) {
  const tag = String(tagText ?? "").trim();
  const imei = String(imeiText ?? "").trim();
  const requests = [];
  if (tag !== (phone.etiket_numarasi || "")) {
    requests.push({ path: "/phones/" + phone.id + "/tag", body: { tag: tag === "" ? null : tag } });
  }
  if (imei !== (phone.imei1 || "")) {
    requests.push({ path: "/phones/" + phone.id + "/imei", body: { imei1: imei === "" ? null : imei } });
  }
  return requests;
}

function recentTillEntries(entries) {
  return entries.slice(-LIST_LIMIT_TILL).reverse();
}

function tillEntryTitle(entry) {
  return entry.phone_label || entry.note || (entry.direction === "in" ? "Tahsilat" : "Ödeme");
}

function tillMethodLabel(method) {
  if (method === "cash") return "Nakit";
  if (method === "pos") return "Kart";
  return "Havale";
}

// ---------------------------------------------------------------------------------------------
// The shell: state, API client, toast, sheet, pairing, navigation.

let token = "";
let phoneFilter = { tab: "in_stock", search: "" };
let toastTimer = null;

const $ = (id) => document.getElementById(id);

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

async function api(method, path, body, query) {
  const url = new URL(location.origin + "/api/v1" + path);
  if (query) {
    for (const [key, value] of Object.entries(query)) {
      if (value !== null && value !== undefined && value !== "") url.searchParams.set(key, value);
    }
  }
  const headers = {};
  const init = { method, headers, cache: "no-store" };
  if (body !== undefined && body !== null) {
    headers["Content-Type"] = "application/json; charset=utf-8";
    init.body = JSON.stringify(body);
  }
  if (token) headers.Authorization = "Bearer " + token;
  let response;
  try {
    response = await fetch(url, init);
  } catch {
    throw new ApiError(MSG.unreachable, 0);
  }
  if (response.status === 401) {
    signOut(MSG.sessionGone);
    throw new ApiError(MSG.sessionInvalid, 401);
  }
  let text;
  try {
    text = await response.text();
  } catch {
    throw new ApiError(MSG.unreachable, 0);
  }
  if (response.status < 200 || response.status > 299) throw errorFromReply(response.status, text);
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}
const get = (path, query) => api("GET", path, undefined, query);
const post = (path, body) => api("POST", path, body);
const patch = (path, body) => api("PATCH", path, body);

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

const SVG_NS = "http://www.w3.org/2000/svg";
function icon(pathData) {
  const svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("aria-hidden", "true");
  const path = document.createElementNS(SVG_NS, "path");
  path.setAttribute("d", pathData);
  svg.appendChild(path);
  return svg;
}

function toast(message, isError = false) {
  const box = $("toast");
  box.textContent = message;
  box.classList.toggle("error", isError);
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    box.hidden = true;
  }, isError ? 4200 : 2400);
}

// Counts every opening and closing of the sheet, so a detail that arrives late can tell whether its
// sheet is still the one on screen.
let sheetGeneration = 0;

// An open sheet stands on a history entry of its own, so the phone's Back closes the sheet instead
// of leaving the view, or the panel itself on the first view of a home-screen install, with a
// half-filled form in it. Closing the sheet any other way steps back over that entry again.
const SHEET_ENTRY = "kivo.sheet";
let sheetEntryPending = false;
let leavingSheetEntry = false;

function onSheetEntry() {
  return !!history.state && history.state[SHEET_ENTRY] === true;
}

function enterSheetEntry() {
  // A step back over the last sheet's entry is still on its way: the new entry follows it.
  if (leavingSheetEntry) {
    sheetEntryPending = true;
    return;
  }
  if (!onSheetEntry()) history.pushState({ ...(history.state || {}), [SHEET_ENTRY]: true }, "", location.href);
}

function leaveSheetEntry() {
  sheetEntryPending = false;
  if (!onSheetEntry() || leavingSheetEntry) return;
  leavingSheetEntry = true;
  history.back();
}

function onHistoryStep() {
  if (leavingSheetEntry) {
    leavingSheetEntry = false;
    if (sheetEntryPending && sheetOpen()) {
      sheetEntryPending = false;
      enterSheetEntry();
    }
    return;
  }
  // Back (or Forward) moved off the sheet's entry: the sheet goes, the view under it stays.
  if (sheetOpen() && !onSheetEntry()) hideSheet();
}

function openSheet(title, build) {
  if (!sheetOpen()) enterSheetEntry();
  sheetGeneration += 1;
  $("sheetTitle").textContent = title;
  const body = $("sheetBody");
  body.replaceChildren();
  build(body);
  $("sheet").hidden = false;
  document.body.classList.add("locked");
  // On a touch screen a focused field would pop the keyboard up over the sheet.
  if (!matchMedia("(pointer: coarse)").matches && !("ontouchstart" in window)) {
    const first = body.querySelector("input, select, button, textarea");
    if (first) first.focus();
  }
}

function hideSheet() {
  sheetGeneration += 1;
  $("sheet").hidden = true;
  $("sheetBody").replaceChildren();
  document.body.classList.remove("locked");
}

function closeSheet() {
  const wasOpen = sheetOpen();
  hideSheet();
  if (wasOpen) leaveSheetEntry();
}

function sheetOpen() {
  return !$("sheet").hidden;
}

function setTitle(title, sub = "") {
  $("viewTitle").textContent = title;
  $("viewSub").textContent = sub;
  document.title = title + " · KIVO ZADUVA";
}

function skeletons(n = 4) {
  const box = el("div", "list");
  for (let i = 0; i < n; i += 1) box.appendChild(el("div", "skeleton"));
  return box;
}

function emptyState(text) {
  const box = el("div", "empty");
  box.appendChild(icon("M8 6h13M8 12h13M8 18h13M3 6h.01M3 12h.01M3 18h.01"));
  box.appendChild(el("div", null, text));
  return box;
}

// A figure too long for its half of the row (a month's money in the millions, with kuruş) may
// break after a thousands dot rather than push the page wider than the phone.
function kpi(label, value, style = null, wide = false) {
  const box = el("div", "kpi" + (wide ? " wide" : ""));
  box.appendChild(el("div", "kpi-label", label));
  const figure = el("div", "kpi-value" + (style ? " " + style : ""));
  String(value).split(".").forEach((piece, index) => {
    if (index > 0) figure.append(".", document.createElement("wbr"));
    figure.append(piece);
  });
  box.appendChild(figure);
  return box;
}

function errorBox(message) {
  return el("div", "error-box", message);
}

function inputEl(attributes) {
  const input = el(attributes.tag || "input");
  for (const [key, value] of Object.entries(attributes)) {
    if (key === "tag" || value === null || value === false || value === undefined) continue;
    if (key === "value" || key === "required") input[key] = value;
    else input.setAttribute(key, value === true ? "" : String(value));
  }
  return input;
}

function selectEl(name, options, selected) {
  const select = el("select");
  select.name = name;
  for (const [value, label] of options) {
    const option = el("option", null, label);
    option.value = value;
    if (value === selected) option.selected = true;
    select.appendChild(option);
  }
  return select;
}

function field(label, control, hint) {
  const wrap = el("label", "field");
  wrap.appendChild(el("span", "caption", label));
  wrap.appendChild(control);
  if (hint) wrap.appendChild(el("span", "hint", hint));
  return wrap;
}

function errorLine() {
  const line = el("div", "error-line");
  line.hidden = true;
  return line;
}
function showError(line, message) {
  line.textContent = message;
  line.hidden = false;
}

function showPair(message) {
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

function signOut(message) {
  token = "";
  storageSet(TOKEN_KEY, null);
  showPair(message);
}

async function submitPair(event) {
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
    token = reply.token;
    storageSet(TOKEN_KEY, token);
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

// The route to draw, written into the address when the address holds none. Replaced, not set: a
// set hash adds a history entry and routes again through hashchange, which Chromium delivers about
// a tenth of a second later, on every first visit to the bare address.
function settleAddress(loc, hist) {
  const hash = currentRoute(loc.hash);
  if (hash !== loc.hash) hist.replaceState(hist.state, "", hash);
  return hash;
}

function start() {
  $("pair").hidden = true;
  $("app").hidden = false;
  settleAddress(location, history);
  route();
}

async function route() {
  if (!token) return;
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
    await VIEWS[entry.view](pane);
  } catch (error) {
    if (error.status !== 401) pane.replaceChildren(errorBox(error.message));
  } finally {
    pane.classList.remove("busy");
  }
}

async function boot() {
  token = storageGet(TOKEN_KEY) || "";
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
  if (!token) {
    showPair();
    return;
  }
  try {
    await get("/ping");
    start();
  } catch (error) {
    if (error.status === 401) return;
    $("pair").hidden = true;
    $("app").hidden = false;
    setTitle(MSG.noConnection);
    $("view").replaceChildren(errorBox(error.message));
  }
}

// ---------------------------------------------------------------------------------------------
// The views.

function section(title) {
  return el("h3", "section-title", title);
}

function card(tag, title, sub, value, valueClass) {
  const box = el(tag, "card");
  if (tag === "button") box.type = "button";
  box.appendChild(el("div", "card-title", title));
  box.appendChild(el("div", "card-sub", sub));
  if (value !== undefined && value !== null) {
    const right = typeof value === "string" ? el("div", "card-value" + (valueClass ? " " + valueClass : ""), value) : value;
    if (typeof value !== "string") right.classList.add("card-value");
    box.appendChild(right);
  }
  return box;
}

function linkCard(title, sub, hash) {
  const link = card("a", title, sub, "›");
  link.href = hash;
  return link;
}

function badge(status) {
  const [label, style] = statusBadge(status);
  return el("span", "badge " + style, label);
}

function phoneCard(row) {
  const box = card("button", phoneTitle(row), phoneSubtitle(row), badge(row.status));
  box.addEventListener("click", () => openPhone(row.id));
  return box;
}

async function viewDashboard(view) {
  setTitle("Pano");
  view.replaceChildren(skeletons(4));
  const data = (await get("/dashboard")) || {};
  const profit = Number(data.month_profit) || 0;
  const figures = el("div", "kpis");
  figures.append(
    kpi("Bugün satış", String(data.today_sales_count ?? 0)),
    kpi("Bugün ciro", money(data.today_sales_total)),
    kpi("Bu ay kâr", money(data.month_profit), profit < 0 ? "neg" : "pos"),
    kpi("Kasa (nakit)", money(data.cash_balance)),
    kpi("Stokta", String(data.stock_count ?? 0) + " telefon", null, true),
  );
  const links = el("div", "list");
  links.append(
    linkCard("Yeni alış kaydet", "Telefon satın al", "#/alis"),
    linkCard("Telefon sat", "Stoktan seç", "#/telefonlar"),
    linkCard("Bekleyen tahsilatlar", "Kalan alacaklar", "#/tahsilat"),
    linkCard("Garanti takibi", "Süresi yaklaşanlar", "#/garanti"),
  );
  view.replaceChildren(figures, section("Hızlı işlem"), links);
}

let searchTimer = null;

async function viewPhones(view) {
  setTitle("Telefonlar");
  const chips = el("div", "chips");
  for (const [tab, label] of PHONE_TABS) {
    const chip = el("button", "chip", label);
    chip.type = "button";
    chip.setAttribute("aria-pressed", String(phoneFilter.tab === tab));
    chip.addEventListener("click", () => {
      phoneFilter.tab = tab;
      reloadPhones(view, () => viewPhones(view));
    });
    chips.appendChild(chip);
  }
  const search = inputEl({ type: "search", placeholder: "Model, IMEI veya renk ara", enterkeyhint: "search", value: phoneFilter.search });
  const list = el("div", "list");
  const searchNow = () => {
    clearTimeout(searchTimer);
    phoneFilter.search = search.value.trim();
    reloadPhones(view, () => loadPhoneList(list));
  };
  search.addEventListener("input", () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(searchNow, 280);
  });
  // The keyboard's search key: the list is asked for at once and the keyboard goes away.
  search.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || event.isComposing) return;
    event.preventDefault();
    searchNow();
    search.blur();
  });
  view.replaceChildren(chips, search, section("Cihazlar"), list);
  await loadPhoneList(list);
}

async function reloadPhones(view, work) {
  view.classList.add("busy");
  try {
    await work();
  } catch (error) {
    if (error.status !== 401) view.replaceChildren(errorBox(error.message));
  } finally {
    view.classList.remove("busy");
  }
}

async function loadPhoneList(list) {
  list.replaceChildren(skeletons(3));
  const query = { tab: phoneFilter.tab, search: phoneFilter.search };
  const rows = (await get("/phones", query)) || [];
  if (!rows.length) {
    list.replaceChildren(emptyState("Bu filtrede telefon yok."));
    return;
  }
  list.replaceChildren(...rows.map(phoneCard));
}

function factList(pairs) {
  const list = el("dl", "facts");
  for (const [label, value] of pairs) {
    list.appendChild(el("dt", null, label));
    list.appendChild(el("dd", null, value === null || value === undefined || value === "" ? "—" : value));
  }
  return list;
}

async function openPhone(id) {
  openSheet("Telefon", (body) => body.appendChild(skeletons(2)));
  const loading = sheetGeneration;
  let phone;
  try {
    phone = await get("/phones/" + id);
  } catch (error) {
    // Closed, or replaced by another sheet or route meanwhile: the answer is no longer wanted.
    if (loading !== sheetGeneration) return;
    if (error.status !== 401) {
      toast(error.message, true);
      closeSheet();
    }
    return;
  }
  if (loading !== sheetGeneration) return;
  openSheet(phoneTitle(phone), (body) => {
    body.appendChild(
      factList([
        ["Durum", statusBadge(phone.status)[0]],
        ["IMEI", phone.imei1],
        ["Hafıza", phone.storage_gb ? phone.storage_gb + " GB" : null],
        ["Renk", phone.color],
        ["Kozmetik", phone.cosmetic_grade],
        ["Pil", phone.battery_health ? "%" + phone.battery_health : null],
        ["Etiket", phone.etiket_numarasi],
        ["Maliyet", phone.total_cost === null || phone.total_cost === undefined ? null : money(phone.total_cost)],
        ["Garanti", phone.warranty_until ? dayDate(phone.warranty_until) : null],
      ]),
    );
    if (phone.status === "sold") {
      body.appendChild(el("div", "warn-box", "Bu telefon satılmış."));
      return;
    }
    const sell = el("button", "btn primary full", "Sat");
    sell.type = "button";
    sell.addEventListener("click", () => openSale(phone));
    const edit = el("button", "btn outline full", "Etiket / IMEI düzenle");
    edit.type = "button";
    edit.addEventListener("click", () => openPhoneEdit(phone));
    body.append(sell, edit);
  });
}

// A form whose submit runs `work` with the button disabled and shows a failure in its error line.
function formWith(body, buttonText, busyText, work) {
  const form = el("form", "form");
  const line = errorLine();
  const button = el("button", "btn primary full", buttonText);
  button.type = "submit";
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    line.hidden = true;
    button.disabled = true;
    if (busyText) button.textContent = busyText;
    try {
      await work((message) => showError(line, message));
    } catch (error) {
      if (error.status !== 401) showError(line, error.message);
    } finally {
      button.disabled = false;
      button.textContent = buttonText;
    }
  });
  form.append(line, button);
  body.appendChild(form);
  return { form, line, button };
}

function openPhoneEdit(phone) {
  openSheet("Etiket / IMEI", (body) => {
    const tag = inputEl({ value: phone.etiket_numarasi || "", placeholder: "A-154", autocomplete: "off" });
    const imei = inputEl({ value: phone.imei1 || "", inputmode: "numeric", placeholder: "15 hane", autocomplete: "off" });
    const { form, line } = formWith(body, "Kaydet", null, async () => {
      for (const request of phoneEditRequests(phone, tag.value, imei.value)) await patch(request.path, request.body);
      toast("Kaydedildi.");
      closeSheet();
      if (location.hash === "#/telefonlar") route();
    });
    form.insertBefore(field("Etiket numarası", tag), line);
    form.insertBefore(field("IMEI", imei), line);
  });
}

function methodSelect() {
  return selectEl("method", PAYMENT_METHODS, "cash");
}

function openSale(phone) {
  const name = [phone.brand_name || "", phone.model_name || ""].join(" ").trim() || "#" + phone.id;
  openSheet("Satış — " + name, (body) => {
    const price = inputEl({ inputmode: "decimal", placeholder: "0", required: true, autocomplete: "off" });
    const paid = inputEl({ inputmode: "decimal", placeholder: "Tamamı", autocomplete: "off" });
    const method = methodSelect();
    const customer = inputEl({ placeholder: "İsteğe bağlı", autocomplete: "off" });
    const customerPhone = inputEl({ type: "tel", placeholder: "İsteğe bağlı", autocomplete: "off" });
    const notes = inputEl({ placeholder: "İsteğe bağlı", autocomplete: "off" });
    const { form, line } = formWith(body, "Satışı kaydet", "Kaydediliyor…", async (fail) => {
      const checked = checkSale({
        phoneId: phone.id,
        price: price.value,
        paid: paid.value,
        method: method.value,
        customerName: customer.value,
        customerPhone: customerPhone.value,
        notes: notes.value,
      });
      if (checked.error) return fail(checked.error);
      await post("/sales", checked.args);
      closeSheet();
      toast("Satış kaydedildi.");
      route();
    });
    const paidHint = 'Boş bırakılırsa tamamı ödenmiş sayılır. Az girilirse kalan "Bekleyen tahsilat"a düşer.';
    for (const node of [
      field("Satış fiyatı (₺)", price),
      field("Alınan tutar (₺)", paid, paidHint),
      field("Ödeme yöntemi", method),
      field("Müşteri adı", customer),
      field("Müşteri telefonu", customerPhone),
      field("Not", notes),
    ]) {
      form.insertBefore(node, line);
    }
  });
}

async function viewPurchase(view) {
  setTitle("Alış", "Telefon satın al");
  view.replaceChildren(skeletons(3));
  const brands = (await get("/brands")) || [];
  const brand = selectEl("brand", [["", "Marka seçin"], ...brands.map((b) => [String(b.id), b.name])], "");
  brand.required = true;
  const inputs = {
    model: inputEl({ placeholder: "iPhone 13 Pro", required: true, autocomplete: "off" }),
    price: inputEl({ inputmode: "decimal", placeholder: "0", required: true, autocomplete: "off" }),
    imei: inputEl({ inputmode: "numeric", placeholder: "İsteğe bağlı", autocomplete: "off" }),
    storageGb: inputEl({ inputmode: "numeric", placeholder: "128", autocomplete: "off" }),
    color: inputEl({ placeholder: "İsteğe bağlı", autocomplete: "off" }),
    batteryHealth: inputEl({ inputmode: "numeric", placeholder: "İsteğe bağlı", autocomplete: "off" }),
    etiketNumarasi: inputEl({ placeholder: "A-154", autocomplete: "off" }),
    contactName: inputEl({ placeholder: "İsteğe bağlı", autocomplete: "off" }),
    contactPhone: inputEl({ type: "tel", placeholder: "İsteğe bağlı", autocomplete: "off" }),
    notes: inputEl({ placeholder: "İsteğe bağlı", autocomplete: "off" }),
  };
  const method = methodSelect();
  const grade = selectEl("grade", GRADES.map((g) => [g, g]), GRADES[0]);
  const region = selectEl("region", REGIONS, REGIONS[0][0]);
  const { form, line } = formWith(el("div"), "Alışı kaydet", "Kaydediliyor…", async (fail) => {
    const values = { brandId: brand.value, method: method.value, cosmeticGrade: grade.value, region: region.value };
    for (const [key, input] of Object.entries(inputs)) values[key] = input.value;
    const checked = checkPurchase(values);
    if (checked.error) return fail(checked.error);
    await post("/purchases", checked.args);
    toast("Alış kaydedildi.");
    location.hash = "#/telefonlar";
  });
  for (const node of [
    field("Marka", brand),
    field("Model", inputs.model),
    field("Alış fiyatı (₺)", inputs.price),
    field("Ödeme yöntemi", method),
    field("IMEI", inputs.imei),
    field("Hafıza (GB)", inputs.storageGb),
    field("Renk", inputs.color),
    field("Kozmetik durum", grade),
    field("Pil sağlığı (%)", inputs.batteryHealth),
    field("Bölge", region),
    field("Etiket numarası", inputs.etiketNumarasi),
    field("Kimden alındı", inputs.contactName),
    field("Satıcı telefonu", inputs.contactPhone),
    field("Not", inputs.notes),
  ]) {
    form.insertBefore(node, line);
  }
  view.replaceChildren(form);
}

async function viewTill(view) {
  setTitle("Kasa");
  view.replaceChildren(skeletons(4));
  const [summary, entries] = await Promise.all([get("/till/summary"), get("/till/entries")]);
  const s = summary || {};
  const figures = el("div", "kpis");
  figures.append(
    kpi("Nakit kasa", money(s.cash_balance), null, true),
    kpi("Bugün giren", money(s.today_income), "pos"),
    kpi("Bugün çıkan", money(s.today_expense), "neg"),
    kpi("Ay giren", money(s.month_income)),
    kpi("Ay çıkan", money(s.month_expense)),
  );
  const add = el("button", "btn outline full", "Elle hareket ekle");
  add.type = "button";
  add.addEventListener("click", openTillEntry);
  const rows = entries || [];
  let list;
  if (!rows.length) list = emptyState("Kasa hareketi yok.");
  else {
    list = el("div", "list");
    for (const entry of recentTillEntries(rows)) {
      const incoming = entry.direction === "in";
      list.appendChild(
        card(
          "div",
          tillEntryTitle(entry),
          shortDate(entry.date) + " · " + tillMethodLabel(entry.method),
          (incoming ? "+" : "−") + money(entry.amount),
          incoming ? "pos" : "neg",
        ),
      );
    }
  }
  view.replaceChildren(figures, add, section("Son hareketler"), list);
}

function openTillEntry() {
  openSheet("Elle kasa hareketi", (body) => {
    const direction = selectEl("direction", [["out", "Para çıkışı"], ["in", "Para girişi"]], "out");
    const amount = inputEl({ inputmode: "decimal", placeholder: "0", required: true, autocomplete: "off" });
    const method = methodSelect();
    const category = inputEl({ placeholder: "Kira, elektrik, kargo…", required: true, autocomplete: "off" });
    const description = inputEl({ placeholder: "İsteğe bağlı", autocomplete: "off" });
    const { form, line } = formWith(body, "Kaydet", null, async (fail) => {
      const checked = checkTillEntry({
        direction: direction.value,
        amount: amount.value,
        method: method.value,
        category: category.value,
        description: description.value,
      });
      if (checked.error) return fail(checked.error);
      await post("/till/manual", checked.args);
      closeSheet();
      toast("Kasa hareketi eklendi.");
      route();
    });
    for (const node of [
      field("Yön", direction),
      field("Tutar (₺)", amount),
      field("Yöntem", method),
      field("Kategori", category),
      field("Açıklama", description),
    ]) {
      form.insertBefore(node, line);
    }
  });
}

async function viewPending(view) {
  setTitle("Tahsilat", "Bekleyen alacaklar");
  view.replaceChildren(skeletons(4));
  const rows = (await get("/pending-payments")) || [];
  if (!rows.length) {
    view.replaceChildren(emptyState("Bekleyen tahsilat yok."));
    return;
  }
  const total = rows.reduce((sum, row) => sum + (Number(row.remaining) || 0), 0);
  const figures = el("div", "kpis");
  figures.appendChild(kpi("Toplam alacak", money(total), "neg", true));
  const list = el("div", "list");
  for (const row of rows) {
    const entry = card(
      "button",
      row.customer_name || "Müşteri",
      (row.label || "") + " · " + money(row.amount_paid) + " / " + money(row.price),
      money(row.remaining),
      "neg",
    );
    entry.addEventListener("click", () => openPayment(row));
    list.appendChild(entry);
  }
  view.replaceChildren(figures, list);
}

function openPayment(row) {
  openSheet("Tahsilat — " + (row.customer_name || "Müşteri"), (body) => {
    body.appendChild(
      factList([
        ["Telefon", row.label],
        ["Satış", money(row.price)],
        ["Ödenen", money(row.amount_paid)],
        ["Kalan", money(row.remaining)],
      ]),
    );
    const amount = inputEl({ inputmode: "decimal", required: true, autocomplete: "off", value: lirasForField(row.remaining) });
    const { form, line } = formWith(body, "Tahsilatı kaydet", null, async (fail) => {
      const checked = checkPayment(amount.value, row);
      if (checked.error) return fail(checked.error);
      await post("/payments", checked.args);
      closeSheet();
      toast("Tahsilat kaydedildi.");
      route();
    });
    form.insertBefore(field("Tahsil edilen tutar (₺)", amount), line);
  });
}

async function viewWarranty(view) {
  setTitle("Garanti", "Stoktaki cihazlar");
  view.replaceChildren(skeletons(3));
  const rows = (await get("/warranty")) || [];
  if (!rows.length) {
    view.replaceChildren(emptyState("Garanti kaydı olan telefon yok."));
    return;
  }
  const now = Date.now();
  const list = el("div", "list");
  for (const row of rows) {
    const left = warrantyDaysLeft(row.warranty_until, now);
    list.appendChild(card("div", row.label, (row.imei1 || "") + " · " + dayDate(row.warranty_until), left.text, left.urgent ? "neg" : null));
  }
  view.replaceChildren(list);
}

async function viewSettings(view) {
  setTitle("Ayarlar");
  const button = el("button", "btn danger full", "Bu cihazın bağlantısını kes");
  button.type = "button";
  button.addEventListener("click", () => {
    if (confirm("Bağlantı kesilsin mi? Yeniden bağlanmak için bilgisayardan yeni PIN almanız gerekir.")) signOut();
  });
  view.replaceChildren(button);
}

const VIEWS = { viewDashboard, viewPhones, viewPurchase, viewTill, viewPending, viewWarranty, viewSettings };

if (typeof document !== "undefined" && document.getElementById("pairForm")) boot();

// The unit tests load this very file under node; the browser has no `module` and skips this.
if (typeof module === "object" && module.exports) {
  module.exports = {
    TOKEN_KEY,
    NAME_KEY,
    STATUS,
    ROUTES,
    VIEWS,
    PAYMENT_METHODS,
    ApiError,
    money,
    shortDate,
    dayDate,
    toKurus,
    lirasForField,
    currentRoute,
    settleAddress,
    statusBadge,
    phoneTitle,
    phoneSubtitle,
    warrantyDaysLeft,
    errorFromReply,
    checkPin,
    checkSale,
    checkPurchase,
    checkTillEntry,
    checkPayment,
    phoneEditRequests,
    recentTillEntries,
    tillEntryTitle,
    tillMethodLabel,
  };
}
