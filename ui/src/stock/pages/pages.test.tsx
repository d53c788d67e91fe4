import { describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient } from "../../shell/queryClient";
import { useUiStore } from "../../shell";
import { installFakeBridge, type Answer } from "../../test/fakeBridge";
import { answerSql, type SelectRoute } from "../../test/sqlAnswers";
import { PhonesPage } from "./PhonesPage";
import { PurchasesPage } from "./PurchasesPage";
import { phoneListValues, tabCount, type PhoneRow, type PurchaseListRow } from "./data";

const user = userEvent.setup({ delay: null });
const startValues = useUiStore.getState();

const iphone: PhoneRow = {
  id: 12,
  imei1: "352099001761481",
  imei2: "490154203237518",
  brand_name: "Apple",
  model_name: "iPhone 13",
  color: "Mavi",
  storage_gb: 128,
  cosmetic_grade: "İyi",
  battery_health: 79,
  status: "in_stock",
  region: "import",
  etiket_numarasi: "A-154",
  total_cost: 1462345,
};

function renderPage(page: "phones" | "purchases", routes: SelectRoute[], commands: Answer = () => null) {
  useUiStore.setState(startValues, true);
  const bridge = installFakeBridge(answerSql(routes, commands));
  const client = createQueryClient();
  const invalidated = vi.spyOn(client, "invalidateQueries");
  render(<QueryClientProvider client={client}>{page === "phones" ? <PhonesPage /> : <PurchasesPage />}</QueryClientProvider>);
  const keys = () => invalidated.mock.calls.map((c) => JSON.stringify(c[0]?.queryKey));
  return { bridge, keys };
}

const counts = [
  { status: "in_stock", n: 3 },
  { status: "returned", n: 1 },
  { status: "scrap", n: 2 },
];

describe("the phone list's values and counts", () => {
  it.each([
    ["all", "", "", ["all", "", "%%", "", "%%"]],
    ["in_stock", "  iphone ", " A-1", ["in_stock", "iphone", "%iphone%", "A-1", "%A-1%"]],
    ["scrap", "   ", "", ["scrap", "", "%%", "", "%%"]],
  ])("tab %s, search %j, tag %j bind %j", (tab, search, tag, values) => {
    expect(phoneListValues(tab, search, tag)).toEqual(values);
  });

  it.each([
    ["in_stock", 3],
    ["reserved", 0],
    ["scrap", 2],
    ["all", 6],
  ])("%s counts %d", (tab, n) => {
    expect(tabCount(tab, counts)).toBe(n);
  });
});

describe("PhonesPage", () => {
  it("shows the tabs with their counts, the rows, and keeps the row actions off the row", async () => {
    const { bridge } = renderPage("phones", [
      ["GROUP BY status", counts],
      ["LIMIT 500", [iphone]],
    ]);
    const row = await screen.findByTestId("phone-row");
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["Stokta3", "Rezerve0", "Konsinye0", "Hurda2", "Tümü6"]);
    expect(row).toHaveTextContent("Apple iPhone 13");
    expect(row).toHaveTextContent("128GB Mavi");
    expect(row).toHaveTextContent("🌍 Yurt Dışı");
    expect(within(row).getByText("761481").tagName).toBe("B");
    expect(within(row).getByText("%79")).toHaveAttribute("title", "Değişmeli");
    expect(row).toHaveTextContent("₺14.623,45");
    await user.click(within(row).getByLabelText("IMEI Kopyala"));
    expect(screen.getByText("IMEI 2")).toBeInTheDocument();
    expect(useUiStore.getState().phoneDrawerId).toBeNull();
    await user.click(screen.getByLabelText("Kapat"));
    await user.click(within(row).getByLabelText("WhatsApp'ta Paylaş"));
    expect(screen.getByPlaceholderText("35.000")).toHaveValue("14623,45");
    expect(useUiStore.getState().phoneDrawerId).toBeNull();
    await user.click(screen.getByLabelText("Kapat"));
    await user.click(within(row).getByText("A-154"));
    expect(useUiStore.getState().phoneDrawerId).toBe(12);
    expect(bridge.callsOf("plugin:sql|select").find((c) => String(c.args.query).includes("LIMIT 500"))!.args.values).toEqual([
      "in_stock",
      "",
      "%%",
      "",
      "%%",
    ]);
  });

  it("reloads under a new key for every keystroke and tab, the texts bound trimmed", async () => {
    const { bridge } = renderPage("phones", [["GROUP BY status", counts]]);
    await screen.findByText("Bu durumda telefon yok");
    await user.type(screen.getByPlaceholderText("Bu listede ara…"), " ab");
    await user.type(screen.getByPlaceholderText("Etiket No ile Ara…"), "A-1");
    await user.click(screen.getByRole("tab", { name: /Tümü/ }));
    await screen.findByText("Aramayla eşleşen telefon yok");
    const lists = bridge.callsOf("plugin:sql|select").filter((c) => String(c.args.query).includes("LIMIT 500"));
    expect(lists.map((c) => c.args.values)).toEqual([
      ["in_stock", "", "%%", "", "%%"],
      // The blank alone is a new key, bound as an empty search.
      ["in_stock", "", "%%", "", "%%"],
      ["in_stock", "a", "%a%", "", "%%"],
      ["in_stock", "ab", "%ab%", "", "%%"],
      ["in_stock", "ab", "%ab%", "A", "%A%"],
      ["in_stock", "ab", "%ab%", "A-", "%A-%"],
      ["in_stock", "ab", "%ab%", "A-1", "%A-1%"],
      ["all", "ab", "%ab%", "A-1", "%A-1%"],
    ]);
  });

  it.each([
    ["in_stock", "", "Bu durumda telefon yok", true],
    ["in_stock", "x", "Aramayla eşleşen telefon yok", false],
    ["scrap", "", "Bu durumda telefon yok", false],
  ])("on %s with search %j shows %j (purchase offered: %s)", async (tab, search, title, offered) => {
    renderPage("phones", []);
    if (tab !== "in_stock") await user.click(screen.getByRole("tab", { name: /Hurda/ }));
    if (search) await user.type(screen.getByPlaceholderText("Bu listede ara…"), search);
    expect(await screen.findByText(title)).toBeInTheDocument();
    const button = screen.queryByRole("button", { name: "Hızlı Alış (F2)" });
    expect(button !== null).toBe(offered);
    if (button) {
      expect(screen.getByText("İlk telefonunuzu almak için F2'ye basın.")).toBeInTheDocument();
      await user.click(button);
      expect(useUiStore.getState()).toMatchObject({ quickPurchaseOpen: true, quickPurchaseImei: null });
    }
  });

  it("masks the cost in privacy mode", async () => {
    renderPage("phones", [["LIMIT 500", [iphone, { ...iphone, id: 3, imei1: null, total_cost: null, battery_health: null }]]]);
    act(() => useUiStore.getState().togglePrivacyMode());
    const rows = await screen.findAllByTestId("phone-row");
    expect(rows.map((r) => within(r).getAllByRole("cell")[6].textContent)).toEqual(["********", "********"]);
    act(() => useUiStore.getState().togglePrivacyMode());
    expect(
      within(rows[1])
        .getAllByRole("cell")
        .map((c) => c.textContent)
        .slice(2, 7),
    ).toEqual(["—", "A-154", "İyi", "—", "—"]);
  });
});

const purchase: PurchaseListRow = {
  id: 21,
  date: "2024-05-03 14:05:00",
  phone_id: 12,
  price: 1450000,
  payment_method: "transfer",
  imei1: "352099001761481",
  label: "Apple iPhone 13",
  contact_name: "Ali Veli",
};

describe("PurchasesPage", () => {
  it("lists the purchases with their summary, masked in privacy mode", async () => {
    renderPage("purchases", [
      ["LIMIT 300", [purchase, { ...purchase, id: 20, price: 5, imei1: null, contact_name: null, payment_method: "mixed" }]],
    ]);
    const rows = await screen.findAllByTestId("purchase-row");
    expect(screen.getByTestId("purchases-summary")).toHaveTextContent("2 işlem · toplam ₺14.500,05");
    expect(
      within(rows[0])
        .getAllByRole("cell")
        .map((c) => c.textContent)
        .slice(0, 6),
    ).toEqual(["03 May 14:05", "Apple iPhone 13", "…761481", "Ali Veli", "Havale", "₺14.500"]);
    expect(
      within(rows[1])
        .getAllByRole("cell")
        .map((c) => c.textContent)
        .slice(2, 5),
    ).toEqual(["—", "—", "Karma"]);
    act(() => useUiStore.getState().togglePrivacyMode());
    expect(screen.getByTestId("purchases-summary")).toHaveTextContent("2 işlem · toplam ********");
    await user.click(rows[1]);
    expect(useUiStore.getState().phoneDrawerId).toBe(12);
  });

  it("offers the first purchase while empty", async () => {
    renderPage("purchases", []);
    await user.click(screen.getByRole("button", { name: "Hızlı Alış (F2)" }));
    expect(screen.getByText("İlk alışınızı kaydedin — telefon kartı otomatik oluşturulur.")).toBeInTheDocument();
    expect(useUiStore.getState().quickPurchaseOpen).toBe(true);
  });

  it("deletes after the confirmation, showing the amount even in privacy mode, and refreshes every list", async () => {
    const { bridge, keys } = renderPage("purchases", [["LIMIT 300", [purchase]]]);
    act(() => useUiStore.getState().togglePrivacyMode());
    await user.click(within(await screen.findByTestId("purchase-row")).getByLabelText("Alış kaydını sil"));
    expect(useUiStore.getState().phoneDrawerId).toBeNull();
    expect(screen.getByTestId("delete-facts")).toHaveTextContent(
      "Telefon:Apple iPhone 13IMEI:352099001761481Tutar:₺14.500Satıcı:Ali Veliİşlem Tarihi:03 May 14:05",
    );
    await user.click(screen.getByRole("button", { name: "Kalıcı Olarak Sil" }));
    await waitFor(() => expect(screen.queryByText("Alış Kaydını Sil")).toBeNull());
    expect(bridge.callsOf("delete_purchase")[0].args).toEqual({ acquisitionId: 21 });
    expect(useUiStore.getState().toasts.at(-1)).toMatchObject({ kind: "success", title: "Alış kaydı başarıyla silindi." });
    expect(keys()).toEqual([
      '["purchases"]',
      '["phones"]',
      '["phone-counts"]',
      '["sale-stock"]',
      '["phone-detail"]',
      '["till-entries-raw"]',
      '["dashboard-kpis"]',
    ]);
  });

  it("keeps the confirmation open with the refusal", async () => {
    renderPage("purchases", [["LIMIT 300", [purchase]]], (cmd) => {
      if (cmd === "delete_purchase") throw "Bu alışa bağlı satış var; önce satışı silin.";
      return null;
    });
    await user.click(within(await screen.findByTestId("purchase-row")).getByLabelText("Alış kaydını sil"));
    await user.click(screen.getByRole("button", { name: "Kalıcı Olarak Sil" }));
    await waitFor(() =>
      expect(useUiStore.getState().toasts.at(-1)).toMatchObject({
        kind: "error",
        title: "Alış kaydı silinemedi: Bu alışa bağlı satış var; önce satışı silin.",
      }),
    );
    expect(screen.getByText("Alış Kaydını Sil")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Kalıcı Olarak Sil" })).toBeEnabled();
  });
});
