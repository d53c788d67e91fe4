// Kasa: the till's figures, its latest entries and an entry made by hand.
import { get, post } from "../api.js";
import { checkTillEntry } from "../checks.js";
import {
  card,
  el,
  emptyState,
  field,
  formWith,
  inputEl,
  kpi,
  methodSelect,
  optionalInput,
  section,
  selectEl,
  setTitle,
  skeletons,
  toast,
} from "../dom.js";
import { money, shortDate, tillEntryTitle, tillMethodLabel } from "../format.js";
import { closeSheet, openSheet } from "../sheet.js";
import { route } from "../shell.js";

const LIST_LIMIT_TILL = 60;

// The latest entries first; the endpoint lists them oldest first.
export function recentTillEntries(entries) {
  return entries.slice(-LIST_LIMIT_TILL).reverse();
}

export async function viewTill(view) {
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
    const direction = selectEl(
      "direction",
      [
        ["out", "Para çıkışı"],
        ["in", "Para girişi"],
      ],
      "out",
    );
    const amount = inputEl({ inputmode: "decimal", placeholder: "0", required: true, autocomplete: "off" });
    const method = methodSelect();
    const category = inputEl({ placeholder: "Kira, elektrik, kargo…", required: true, autocomplete: "off" });
    const description = optionalInput();
    const fields = [
      field("Yön", direction),
      field("Tutar (₺)", amount),
      field("Yöntem", method),
      field("Kategori", category),
      field("Açıklama", description),
    ];
    formWith(body, fields, "Kaydet", null, async (fail) => {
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
  });
}
