// Tahsilat: the sales still owed, and a collection on one of them.
import { get, post } from "../api.js";
import { checkPayment } from "../checks.js";
import { card, el, emptyState, factList, field, formWith, inputEl, kpi, setTitle, skeletons, toast } from "../dom.js";
import { lirasForField, money } from "../format.js";
import { closeSheet, openSheet } from "../sheet.js";
import { route } from "../shell.js";

export async function viewPending(view) {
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
    formWith(body, [field("Tahsil edilen tutar (₺)", amount)], "Tahsilatı kaydet", null, async (fail) => {
      const checked = checkPayment(amount.value, row);
      if (checked.error) return fail(checked.error);
      await post("/payments", checked.args);
      closeSheet();
      toast("Tahsilat kaydedildi.");
      route();
    });
  });
}
