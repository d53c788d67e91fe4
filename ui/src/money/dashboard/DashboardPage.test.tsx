import { describe, expect, it } from "vitest";
import { fireEvent, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useUiStore } from "../../shell";
import { byText, landed, renderMoneyPage } from "../testing";
import { DashboardPage } from "./DashboardPage";
import { RecentActivity } from "./RecentActivity";

const KPIS = "AS today_sales_count";
const BRAND = "ORDER BY profit DESC LIMIT 1";
const MONTHLY = "AS ym";
const DAILY = "date(sale_date) AS d";
const RECENT = "FROM v_phone_timeline";

const nullKpis = {
  today_sales_count: 0,
  today_sales_total: null,
  stock_count: 0,
  month_profit: null,
  week_profit: null,
  cash_balance: null,
  total_phones: 0,
  pending_warranty: 0,
  today_profit: null,
  stock_value: 0,
  warranty_soon: 0,
  pending_collection: null,
};

const shopKpis = {
  today_sales_count: 2,
  today_sales_total: 2500000,
  stock_count: 3,
  month_profit: 176100,
  week_profit: 1761,
  cash_balance: 1234550,
  total_phones: 5,
  pending_warranty: 1,
  today_profit: -50000,
  stock_value: 3000000,
  warranty_soon: 1,
  pending_collection: 40000,
};

const card = (label: string) => screen.getByText(label).closest("button") as HTMLButtonElement;
const valueOf = (label: string) => card(label).querySelector("[title]") as HTMLElement;

function timeline(n: number) {
  return Array.from({ length: n }, (_, i) => ({
    phone_id: i + 1,
    date: `2024-07-${String(28 - (i % 28)).padStart(2, "0")} 10:0${i % 10}:00`,
    event_type: i % 2 ? "sale" : "acquisition",
    ref_id: i + 1,
    amount: i === 0 ? 0 : 100000,
    note: null,
    label: i === 1 ? "Telefon #2" : `Apple iPhone ${i}`,
  }));
}

describe("DashboardPage", () => {
  it("on a fresh shop shows zero money in the plain colour, no brand and every empty text", async () => {
    const { settled } = renderMoneyPage(
      DashboardPage,
      "/",
      byText([
        [KPIS, [nullKpis]],
        [BRAND, []],
      ]),
    );
    await settled();
    for (const label of [
      "Kasadaki Nakit",
      "Bugünkü Kâr",
      "Bugünkü Satış",
      "Bekleyen Tahsilat",
      "Toplam Stok Değeri",
      "Bu Hafta Kâr",
      "Bu Ay Net Kar",
    ]) {
      expect(valueOf(label)).toHaveTextContent("₺0");
      expect(card(label).dataset.tone).toBe("default");
    }
    expect(valueOf("En Kârlı Marka")).toHaveTextContent("—");
    expect(card("En Kârlı Marka").textContent).toBe("En Kârlı Marka—");
    expect(card("Bugünkü Satış")).toHaveTextContent("0 adet");
    expect(screen.getByText("Henüz kâr verisi yok. İlk satıştan sonra burada trend görünecek.")).toBeInTheDocument();
    expect(screen.getByText("Bu ay henüz satış yok.")).toBeInTheDocument();
    expect(screen.getByText("Henüz işlem yok")).toBeInTheDocument();
    expect(screen.getByText("İlk alışınızı F2 ile kaydedin.")).toBeInTheDocument();
  });

  it("shows the twelve figures in their rows with units and tones", async () => {
    const { settled } = renderMoneyPage(
      DashboardPage,
      "/",
      byText([
        [KPIS, [shopKpis]],
        [BRAND, [{ brand: "Apple", profit: 176100 }]],
      ]),
    );
    await settled();
    const rows = Array.from(document.querySelectorAll(".grid")).filter((g) => g.querySelector("[data-tone]"));
    expect(rows.map((r) => r.querySelectorAll("button").length)).toEqual([5, 5, 2]);
    const cases: [string, string, string][] = [
      ["Kasadaki Nakit", "₺12.345,50", "default"],
      ["Bugünkü Kâr", "-₺500", "danger"],
      ["Bugünkü Satış", "₺25.000", "default"],
      ["Bekleyen Tahsilat", "₺400", "warning"],
      ["Stoktaki Telefon", "3", "default"],
      ["Toplam Stok Değeri", "₺30.000", "default"],
      ["Toplam Telefon", "5", "default"],
      ["Bekleyen Garanti", "1", "default"],
      ["Yakında Bitecek Garanti", "1", "warning"],
      ["En Kârlı Marka", "Apple", "default"],
      ["Bu Hafta Kâr", "₺17,61", "success"],
      ["Bu Ay Net Kar", "₺1.761", "success"],
    ];
    for (const [label, value, tone] of cases) {
      expect(valueOf(label).textContent, label).toBe(value);
      expect(valueOf(label).getAttribute("title"), label).toBe(value);
      expect(card(label).dataset.tone, label).toBe(tone);
    }
    expect(card("Bugünkü Satış")).toHaveTextContent("2 adet");
    expect(card("Yakında Bitecek Garanti")).toHaveTextContent("adet · 30 gün");
    expect(card("En Kârlı Marka")).toHaveTextContent("₺1.761");
  });

  it.each([
    ["Kasadaki Nakit", "/kasa", null],
    ["Bugünkü Satış", "/satislar", null],
    ["Bekleyen Tahsilat", "/bekleyen-odemeler", null],
    ["Stoktaki Telefon", "/telefonlar", null],
    ["Bekleyen Garanti", "/garanti", null],
    ["Yakında Bitecek Garanti", "/garanti", { soon: true }],
    ["Bu Ay Net Kar", "/kasa", null],
  ])("the card %s leads to %s", async (label, path, state) => {
    const { settled } = renderMoneyPage(DashboardPage, "/", byText([[KPIS, [shopKpis]]]));
    await settled();
    await userEvent.click(card(label));
    expect(screen.getByTestId("elsewhere")).toBeInTheDocument();
    expect(landed).toEqual({ path, state });
  });

  it("masks every amount in privacy mode, keeps counts and the brand, and stores the switch", async () => {
    const { settled } = renderMoneyPage(
      DashboardPage,
      "/",
      byText([
        [KPIS, [shopKpis]],
        [BRAND, [{ brand: "Apple", profit: 176100 }]],
        [RECENT, timeline(3)],
      ]),
    );
    await settled();
    const toggle = screen.getByRole("button", { name: "Gizlilik" });
    expect(toggle).toHaveAttribute("aria-pressed", "false");
    expect(toggle).toHaveAttribute("title", "Gizlilik Modunu aç");
    await userEvent.click(toggle);
    expect(toggle).toHaveAttribute("aria-pressed", "true");
    expect(toggle).toHaveAttribute("title", "Gizlilik Modunu kapat");
    expect(useUiStore.getState().privacyMode).toBe(true);
    expect(window.localStorage.getItem("privacyMode")).toBe("1");
    expect(valueOf("Kasadaki Nakit")).toHaveTextContent("********");
    expect(valueOf("Bugünkü Kâr")).toHaveTextContent("********");
    expect(valueOf("Stoktaki Telefon")).toHaveTextContent("3");
    expect(valueOf("En Kârlı Marka")).toHaveTextContent("Apple");
    expect(card("En Kârlı Marka")).toHaveTextContent("********");
    const recent = screen.getByRole("region", { name: "Son İşlemler" });
    expect(within(recent).getAllByText("********")).toHaveLength(2);
    // The calculator is never masked.
    await userEvent.type(screen.getByLabelText("Alış"), "100");
    expect(screen.getByTestId("calc-total")).toHaveTextContent("₺100");
    await userEvent.click(toggle);
    expect(window.localStorage.getItem("privacyMode")).toBe("0");
    expect(valueOf("Kasadaki Nakit")).toHaveTextContent("₺12.345,50");
  });

  it("says the figures could not be read instead of showing zeros", async () => {
    const { settled } = renderMoneyPage(
      DashboardPage,
      "/",
      byText([
        [KPIS, new Error("database is locked")],
        [MONTHLY, new Error("no such view")],
        [DAILY, new Error("x")],
        [RECENT, new Error("y")],
      ]),
    );
    await settled();
    expect(screen.getByText("Veriler okunamadı: database is locked")).toBeInTheDocument();
    expect(screen.getByText("Veriler okunamadı: no such view")).toBeInTheDocument();
    expect(screen.queryByText("Kasadaki Nakit")).toBeNull();
    expect(screen.queryByText("Henüz kâr verisi yok. İlk satıştan sonra burada trend görünecek.")).toBeNull();
    expect(screen.queryByText("Bu ay henüz satış yok.")).toBeNull();
    expect(screen.queryByText("Henüz işlem yok")).toBeNull();
  });

  it("loads 40 events, shows 6 and toggles the rest; a row opens its phone", async () => {
    const { bridge, settled } = renderMoneyPage(RecentActivity, "/", byText([[RECENT, timeline(40)]]));
    await settled();
    const recentCall = bridge.callsOf("plugin:sql|select").find((c) => String(c.args.query).includes(RECENT))!;
    expect(recentCall.args.values).toEqual([40]);
    const region = screen.getByRole("region", { name: "Son İşlemler" });
    expect(within(region).getAllByRole("listitem")).toHaveLength(6);
    expect(within(region).getByText("Telefon #2")).toBeInTheDocument();
    fireEvent.click(within(region).getByRole("button", { name: /Tümünü Gör/ }));
    expect(within(region).getAllByRole("listitem")).toHaveLength(40);
    fireEvent.click(within(region).getByRole("button", { name: /Daha Az Göster/ }));
    expect(within(region).getAllByRole("listitem")).toHaveLength(6);
    fireEvent.click(within(region).getByText("Telefon #2"));
    expect(useUiStore.getState().phoneDrawerId).toBe(2);
    // An amount of 0 draws no money.
    expect(within(region).getAllByRole("listitem")[0].textContent).not.toContain("₺");
  });

  it("has no toggle with exactly six events", async () => {
    const { settled } = renderMoneyPage(RecentActivity, "/", byText([[RECENT, timeline(6)]]));
    await settled();
    expect(screen.queryByText("Tümünü Gör")).toBeNull();
  });

  const monthsAgo = (k: number) => {
    const d = new Date();
    const first = new Date(d.getFullYear(), d.getMonth() - k, 1);
    return `${first.getFullYear()}-${String(first.getMonth() + 1).padStart(2, "0")}`;
  };
  it.each([
    [[{ ym: monthsAgo(5), profit: 100 }], "Son 6 Ay Kâr"],
    [[{ ym: monthsAgo(4), profit: 100 }], "Son 5 Ay Kâr"],
    [[{ ym: monthsAgo(0), profit: 100 }], "Son 3 Ay Kâr"],
  ])("titles the bar chart by its length (%j)", async (rows, title) => {
    const { settled } = renderMoneyPage(DashboardPage, "/", byText([[MONTHLY, rows]]));
    await settled();
    expect(screen.getByRole("region", { name: title })).toBeInTheDocument();
  });

  it("works the calculator", async () => {
    const { settled } = renderMoneyPage(DashboardPage, "/", byText([]));
    await settled();
    await userEvent.type(screen.getByLabelText("Alış"), "10.000");
    await userEvent.type(screen.getByLabelText("Masraf"), "500");
    expect(screen.getByTestId("calc-net")).toHaveTextContent("—");
    expect(screen.getByTestId("calc-margin")).toHaveTextContent("—");
    await userEvent.type(screen.getByLabelText("Satış"), "12.000");
    expect(screen.getByTestId("calc-total")).toHaveTextContent("₺10.500");
    expect(screen.getByTestId("calc-net")).toHaveTextContent("₺1.500");
    expect(screen.getByTestId("calc-net").className).toContain("text-success");
    expect(screen.getByTestId("calc-margin")).toHaveTextContent("%12,5");
  });
});
