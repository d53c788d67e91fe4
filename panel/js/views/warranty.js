// Garanti: the phones in stock with a warranty, and the days it has left.
import { get } from "../api.js";
import { card, el, emptyState, setTitle, skeletons } from "../dom.js";
import { dayDate, warrantyDaysLeft } from "../format.js";

export async function viewWarranty(view) {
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
    list.appendChild(
      card("div", row.label, (row.imei1 || "") + " · " + dayDate(row.warranty_until), left.text, left.urgent ? "neg" : null),
    );
  }
  view.replaceChildren(list);
}
