// Telefonlar: the stock by status and search, a phone's details, its sale and its tag/IMEI edit.
import { get, patch, post } from "../api.js";
import { checkSale, phoneEditRequests } from "../checks.js";
import {
  card,
  el,
  emptyState,
  errorBox,
  factList,
  field,
  formWith,
  inputEl,
  methodSelect,
  optionalInput,
  section,
  setTitle,
  skeletons,
  toast,
} from "../dom.js";
import { dayDate, money, phoneSubtitle, phoneTitle, statusBadge } from "../format.js";
import { closeSheet, openSheet, sheetGeneration } from "../sheet.js";
import { route } from "../shell.js";

// How long typing may pause before the list is asked for what was typed.
const SEARCH_DEBOUNCE_MS = 280;

const PHONE_TABS = [
  ["in_stock", "Stokta"],
  ["reserved", "Rezerve"],
  ["consigned", "Konsinye"],
  ["all", "Tümü"],
];

// Kept while the page lasts, so the list comes back as it was left.
const phoneFilter = { tab: "in_stock", search: "" };
let searchTimer = null;

function badge(status) {
  const [label, style] = statusBadge(status);
  return el("span", "badge " + style, label);
}

function phoneCard(row) {
  const box = card("button", phoneTitle(row), phoneSubtitle(row), badge(row.status));
  box.addEventListener("click", () => openPhone(row.id));
  return box;
}

export async function viewPhones(view) {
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
    searchTimer = setTimeout(searchNow, SEARCH_DEBOUNCE_MS);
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
    view.replaceChildren(errorBox(error.message));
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

async function openPhone(id) {
  openSheet("Telefon", (body) => body.appendChild(skeletons(2)));
  const loading = sheetGeneration();
  let phone;
  try {
    phone = await get("/phones/" + id);
  } catch (error) {
    // Closed, or replaced by another sheet or route meanwhile: the answer is no longer wanted.
    if (loading !== sheetGeneration()) return;
    toast(error.message, true);
    closeSheet();
    return;
  }
  if (loading !== sheetGeneration()) return;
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

function openPhoneEdit(phone) {
  openSheet("Etiket / IMEI", (body) => {
    const tag = inputEl({ value: phone.etiket_numarasi || "", placeholder: "A-154", autocomplete: "off" });
    const imei = inputEl({ value: phone.imei1 || "", inputmode: "numeric", placeholder: "15 hane", autocomplete: "off" });
    const fields = [field("Etiket numarası", tag), field("IMEI", imei)];
    formWith(body, fields, "Kaydet", null, async () => {
      for (const request of phoneEditRequests(phone, tag.value, imei.value)) await patch(request.path, request.body);
      toast("Kaydedildi.");
      closeSheet();
      if (location.hash === "#/telefonlar") route();
    });
  });
}

function openSale(phone) {
  const name = [phone.brand_name || "", phone.model_name || ""].join(" ").trim() || "#" + phone.id;
  openSheet("Satış — " + name, (body) => {
    const price = inputEl({ inputmode: "decimal", placeholder: "0", required: true, autocomplete: "off" });
    const paid = inputEl({ inputmode: "decimal", placeholder: "Tamamı", autocomplete: "off" });
    const method = methodSelect();
    const customer = optionalInput();
    const customerPhone = optionalInput({ type: "tel" });
    const notes = optionalInput();
    const paidHint = 'Boş bırakılırsa tamamı ödenmiş sayılır. Az girilirse kalan "Bekleyen tahsilat"a düşer.';
    const fields = [
      field("Satış fiyatı (₺)", price),
      field("Alınan tutar (₺)", paid, paidHint),
      field("Ödeme yöntemi", method),
      field("Müşteri adı", customer),
      field("Müşteri telefonu", customerPhone),
      field("Not", notes),
    ];
    formWith(body, fields, "Satışı kaydet", "Kaydediliyor…", async (fail) => {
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
  });
}
