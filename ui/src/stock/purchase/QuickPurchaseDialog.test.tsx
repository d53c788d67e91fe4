import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient } from "../../shell/queryClient";
import { useUiStore } from "../../shell";
import { installFakeBridge, type Answer } from "../../test/fakeBridge";
import { answerSql, type SelectRoute } from "../../test/sqlAnswers";
import { QuickPurchaseDialog } from "./QuickPurchaseDialog";
import type { KnownPhone } from "./form";

const IMEI = "352099001761481";
// No pause between typed keys: the machine is shared and the default pauses add up.
const user = userEvent.setup({ delay: null });
const startValues = useUiStore.getState();

const brandRows = [
  { id: 1, name: "Apple" },
  { id: 2, name: "Samsung" },
];

const soldPhone: KnownPhone = {
  id: 7,
  status: "sold",
  brand_id: 2,
  model: "Galaxy S21",
  color: "Mavi",
  storage_gb: 256,
  cosmetic_grade: "Normal",
  region: "import",
  battery_health: 88,
  etiket_numarasi: "R12",
  last_sale_price: 1200000,
  last_sale_date: "2024-05-03 14:00:00",
};

function routes(known: KnownPhone | null = null): SelectRoute[] {
  return [
    ["FROM brands", brandRows],
    ["DISTINCT model", [{ model: "iPhone 13" }]],
    ["last_sale_price", known ? [known] : []],
    ["buy_avg", [{ buy_avg: 1000000, sell_avg: 1300050, n: 2 }]],
    ["FROM contacts", [{ id: 4, type: "supplier", full_name: "Ali Veli", phone_number: "05321234567" }]],
  ];
}

function open(answer: Answer, imei: string | null = null) {
  useUiStore.setState(startValues, true);
  const bridge = installFakeBridge(answer);
  const client = createQueryClient();
  const invalidated = vi.spyOn(client, "invalidateQueries");
  render(
    <QueryClientProvider client={client}>
      <QuickPurchaseDialog />
    </QueryClientProvider>,
  );
  act(() => useUiStore.getState().openQuickPurchase(imei ?? undefined));
  return { bridge, invalidated, client };
}

const saveButton = () => screen.getByRole("button", { name: /Alışı Kaydet|Yeniden Al|Kaydediliyor/ });

async function fillComplete() {
  await user.type(screen.getByPlaceholderText("Seçin ya da yazın…"), "Apple");
  await user.type(screen.getByPlaceholderText("Örn: iPhone 15 Pro Max 256 GB"), "iPhone 13");
  await user.click(screen.getByRole("button", { name: /^İyi/ }));
  await user.type(screen.getByPlaceholderText("14.500"), "14.500");
}

afterEach(() => {
  vi.useRealTimers();
});

// Each case types a whole form; on a machine shared with native builds that can pass the default limit.
describe("QuickPurchaseDialog", { timeout: 30_000 }, () => {
  it("opens empty with the store's IMEI and focuses the IMEI after 50 ms", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    open(answerSql(routes()), "35209900");
    const imei = screen.getByPlaceholderText("15 haneli IMEI — boş bırakılabilir");
    expect(imei).toHaveValue("35209900");
    expect(imei).not.toHaveFocus();
    act(() => vi.advanceTimersByTime(50));
    expect(imei).toHaveFocus();
    expect(screen.getByRole("button", { name: "🇹🇷 Yurt İçi" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "Nakit" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "Yok" })).toHaveAttribute("aria-pressed", "true");
    expect(saveButton()).toBeDisabled();
  });

  it("closes the brand list on a mouse pick, and it stays closed", async () => {
    open(answerSql(routes()));
    // The dialog's own focus move to the IMEI comes first, or it would blur the list shut.
    await waitFor(() => expect(screen.getByPlaceholderText("15 haneli IMEI — boş bırakılabilir")).toHaveFocus());
    const brand = screen.getByPlaceholderText("Seçin ya da yazın…");
    await user.click(brand);
    const list = await screen.findByRole("listbox");
    await user.click(within(list).getByRole("option", { name: "Samsung" }));
    expect(brand).toHaveValue("Samsung");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(brand).toHaveAttribute("aria-expanded", "false");
  });

  it("starts the form again when a new IMEI arrives while it is open, and on F2 after a scan", async () => {
    open(answerSql(routes()), IMEI);
    await user.type(screen.getByPlaceholderText("Örn: iPhone 15 Pro Max 256 GB"), "iPhone 13");
    await user.click(screen.getByRole("button", { name: /^İyi/ }));
    const imei = () => screen.getByPlaceholderText("15 haneli IMEI — boş bırakılabilir");
    act(() => useUiStore.getState().openQuickPurchase("356938035643809"));
    expect(imei()).toHaveValue("356938035643809");
    expect(screen.getByPlaceholderText("Örn: iPhone 15 Pro Max 256 GB")).toHaveValue("");
    expect(screen.getByRole("button", { name: /^İyi/ })).toHaveAttribute("aria-pressed", "false");

    await user.type(screen.getByPlaceholderText("Örn: iPhone 15 Pro Max 256 GB"), "Galaxy");
    act(() => useUiStore.getState().openQuickPurchase());
    expect(imei()).toHaveValue("");
    expect(screen.getByPlaceholderText("Örn: iPhone 15 Pro Max 256 GB")).toHaveValue("");
  });

  it("keeps only digits in the IMEI and shows the Luhn error only for 15 wrong digits", async () => {
    open(answerSql(routes()));
    const imei = screen.getByPlaceholderText("15 haneli IMEI — boş bırakılabilir");
    await user.type(imei, "35 20a99001761 48");
    expect(imei).toHaveValue("35209900176148");
    expect(screen.queryByText("Geçersiz IMEI (15 hane + Luhn)")).toBeNull();
    expect(screen.queryByText(/Opsiyonel — sonradan/)).toBeNull();
    await user.type(imei, "29");
    expect(imei).toHaveValue("352099001761482");
    expect(screen.getByText("Geçersiz IMEI (15 hane + Luhn)")).toBeInTheDocument();
  });

  // Typed key by key, each text on the way is a key; the cache keeps only the one the form shows
  // (and the empty field's, which never read anything).
  it.each([
    ["existing-phone", "15 haneli IMEI — boş bırakılabilir", IMEI],
    ["model-stats", "Örn: iPhone 15 Pro Max 256 GB", "iPhone 13 Pro"],
    ["contact-search", "Ad veya telefon", "Ali Veli"],
  ])("keeps no %s entry for the texts typed on the way", async (key, placeholder, text) => {
    const { client } = open(answerSql(routes()));
    await user.type(screen.getByPlaceholderText("Seçin ya da yazın…"), "Apple");
    await user.type(screen.getByPlaceholderText(placeholder), text);
    const kept = () =>
      client
        .getQueryCache()
        .findAll({ queryKey: [key] })
        .map((q) => q.queryKey[1]);
    await waitFor(() => expect(kept().filter((k) => k !== "")).toEqual([text]));
  });

  it("saves a complete form, invalidates everything, closes and offers the card", async () => {
    const { bridge, invalidated } = open(answerSql(routes(), (cmd) => (cmd === "save_purchase" ? 42 : null)));
    await fillComplete();
    await user.click(saveButton());
    await waitFor(() => expect(useUiStore.getState().quickPurchaseOpen).toBe(false));
    expect(bridge.callsOf("save_purchase")[0].args.args).toMatchObject({ brandId: 1, brandName: null, price: 1450000 });
    expect(invalidated).toHaveBeenCalledWith();
    const toast = useUiStore.getState().toasts.at(-1)!;
    expect(toast).toMatchObject({ kind: "success", title: "Alış kaydedildi" });
    act(() => toast.actions![0].onClick());
    expect(toast.actions![0].label).toBe("Kartı Aç");
    expect(useUiStore.getState().phoneDrawerId).toBe(42);
  });

  it("keeps the form open with every value after a refusal", async () => {
    open(
      answerSql(routes(), (cmd) => {
        if (cmd === "save_purchase") throw 'Etiket numarası "A-1" başka bir telefonda kullanılıyor.';
        return null;
      }),
    );
    await fillComplete();
    fireEvent.keyDown(screen.getByPlaceholderText("14.500"), { key: "Enter", ctrlKey: true });
    await waitFor(() =>
      expect(useUiStore.getState().toasts.at(-1)).toMatchObject({
        kind: "error",
        title: 'Kayıt hatası: Etiket numarası "A-1" başka bir telefonda kullanılıyor.',
      }),
    );
    expect(useUiStore.getState().quickPurchaseOpen).toBe(true);
    expect(screen.getByPlaceholderText("14.500")).toHaveValue("14.500");
    expect(saveButton()).toHaveTextContent("Alışı Kaydet");
  });

  it("does nothing on Ctrl+Enter while the form is incomplete, and closes on Escape from the brand box", async () => {
    const { bridge } = open(answerSql(routes()));
    const brand = screen.getByPlaceholderText("Seçin ya da yazın…");
    await user.type(brand, "App");
    fireEvent.keyDown(brand, { key: "Enter", ctrlKey: true });
    expect(bridge.callsOf("save_purchase")).toHaveLength(0);
    fireEvent.keyDown(brand, { key: "Escape" });
    expect(useUiStore.getState().quickPurchaseOpen).toBe(false);
  });

  it("prefills a sold phone, relabels the save and titles the buy-back toast", async () => {
    const { bridge } = open(
      answerSql(routes(soldPhone), (cmd) => (cmd === "save_purchase" ? 7 : null)),
      IMEI,
    );
    const notice = await screen.findByTestId("known-phone");
    expect(notice).toHaveTextContent("Bu telefon kayıtlı — durumu: Satıldı");
    expect(notice).toHaveTextContent("03 May 2024 tarihinde ₺12.000 bedelle satılmış.");
    expect(notice).toHaveTextContent("Yeni telefon oluşturulmayacak; mevcut karta yeni tur açılacak.");
    await waitFor(() => expect(screen.getByPlaceholderText("Seçin ya da yazın…")).toHaveValue("Samsung"));
    expect(screen.getByPlaceholderText("Örn: iPhone 15 Pro Max 256 GB")).toHaveValue("Galaxy S21");
    expect(screen.getByPlaceholderText("Örn: A-154, R12, 2026-001")).toHaveValue("R12");
    expect(screen.getByRole("button", { name: /^Normal/ })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "🌍 Yurt Dışı" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "256GB" })).toHaveAttribute("aria-pressed", "true");
    await user.type(screen.getByPlaceholderText("14.500"), "9.000");
    expect(saveButton()).toHaveTextContent("Yeniden Al (Yeni Tur)");
    await user.click(saveButton());
    await waitFor(() => expect(useUiStore.getState().toasts.at(-1)?.title).toBe("Yeniden alış kaydedildi — tur #yeni (…761481)"));
    expect(bridge.callsOf("save_purchase")[0].args.args).toMatchObject({ imei: IMEI, brandId: 2, storageGb: 256 });
  });

  it("blocks a phone that is still in the shop", async () => {
    open(answerSql(routes({ ...soldPhone, status: "reserved" })), IMEI);
    const notice = await screen.findByTestId("known-phone");
    expect(notice).toHaveTextContent("Bu telefon kayıtlı — durumu: Rezerve");
    expect(notice).toHaveTextContent("Zaten dükkânda görünüyor; yeni alış açılamaz.");
    await user.click(screen.getByRole("button", { name: /^İyi/ }));
    await user.type(screen.getByPlaceholderText("14.500"), "9.000");
    expect(saveButton()).toBeDisabled();
  });

  it("clears the ticks when the brand's profile changes and hides the battery for Samsung", async () => {
    open(answerSql(routes()));
    const brand = screen.getByPlaceholderText("Seçin ya da yazın…");
    await user.type(brand, "Apple");
    await user.click(screen.getByRole("button", { name: "Face ID Çalışıyor" }));
    expect(screen.getByRole("button", { name: "Face ID Çalışıyor" })).toHaveAttribute("aria-pressed", "true");
    await user.type(screen.getByPlaceholderText("90"), "85");
    expect(screen.getByText("İyi", { selector: "span.rounded-full" })).toBeInTheDocument();
    await user.clear(brand);
    await user.type(brand, "Samsung");
    expect(screen.queryByPlaceholderText("90")).toBeNull();
    expect(screen.getByRole("button", { name: "Knox Sorunsuz" })).toHaveAttribute("aria-pressed", "false");
    await user.clear(brand);
    await user.type(brand, "Apple");
    expect(screen.getByRole("button", { name: "Face ID Çalışıyor" })).toHaveAttribute("aria-pressed", "false");
  });

  it("shows the warranty hints and the model history", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ["Date"] });
    vi.setSystemTime(new Date(2024, 0, 10, 12));
    open(answerSql(routes()));
    await user.click(screen.getByRole("button", { name: "Var" }));
    expect(screen.getByText("ay.gün yazın — 20.3 = 20 ay 3 gün · 0.25 = 25 gün")).toBeInTheDocument();
    const warranty = screen.getByPlaceholderText("20.3");
    await user.type(warranty, "0.31");
    expect(screen.getByText("Format: ay.gün — örn. 20.3 = 20 ay 3 gün")).toBeInTheDocument();
    await user.clear(warranty);
    await user.type(warranty, "20a.3");
    expect(warranty).toHaveValue("20.3");
    expect(screen.getByText("20 Ay 3 Gün → bitiş 13 Eyl 2025")).toBeInTheDocument();
    await user.type(screen.getByPlaceholderText("Seçin ya da yazın…"), "Apple");
    await user.type(screen.getByPlaceholderText("Örn: iPhone 15 Pro Max 256 GB"), "iPhone 13");
    expect(await screen.findByTestId("model-history")).toHaveTextContent(
      "Bu model geçmişi (2 alış): ort. alış ₺10.000 · ort. satış ₺13.000,50",
    );
  });

  it("chooses a found seller and drops the choice when the name is edited", async () => {
    const { bridge } = open(answerSql(routes(), (cmd) => (cmd === "save_purchase" ? 1 : null)));
    await fillComplete();
    const contact = screen.getByPlaceholderText("Ad veya telefon");
    await user.type(contact, "Al");
    await user.click(await screen.findByText("Ali Veli"));
    expect(contact).toHaveValue("Ali Veli");
    expect(screen.getByPlaceholderText("0532 123 45 67")).toHaveValue("05321234567");
    const search = bridge.callsOf("plugin:sql|select").find((c) => String(c.args.query).includes("FROM contacts"))!;
    expect(search.args.values).toEqual(["%Al%"]);
    await user.type(contact, "ye");
    await user.click(saveButton());
    await waitFor(() => expect(bridge.callsOf("save_purchase")).toHaveLength(1));
    expect(bridge.callsOf("save_purchase")[0].args.args).toMatchObject({
      contactId: null,
      contactName: "Ali Veliye",
      contactPhone: "05321234567",
    });
  });
});
