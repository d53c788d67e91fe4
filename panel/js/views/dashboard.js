// Pano: today's and this month's figures, and the ways to the daily work.
import { get } from "../api.js";
import { card, el, kpi, section, setTitle, skeletons } from "../dom.js";
import { money } from "../format.js";

function linkCard(title, sub, hash) {
  const link = card("a", title, sub, "›");
  link.href = hash;
  return link;
}

export async function viewDashboard(view) {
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
