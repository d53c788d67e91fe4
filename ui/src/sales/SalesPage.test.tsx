import { afterEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClient } from "@tanstack/react-query";

import { deferred } from "../test/fakeBridge";
import { renderRoot } from "../test/renderFrame";
import { A5Page } from "../shell";
import { otherPhone, paidSale, phone, sale, shopAnswer, statementOf, type ShopAnswers } from "./test/fixtures";

// The whole frame renders on a machine shared with native builds.
configure({ asyncUtilTimeout: 8000 });
vi.setConfig({ testTimeout: 40000 });
const user = userEvent.setup({ delay: null });

afterEach(() => {
  vi.restoreAllMocks();
  window.location.hash = "";
});

function start(shop: ShopAnswers, routeState?: unknown) {
  return renderRoot(shopAnswer(shop), "#/satislar", routeState);
}

const fieldNamed = (label: string) => screen.getByText(label, { selector: "span" }).parentElement!.querySelector("input")!;
const saveButton = () => screen.getByRole("button", { name: /Satışı Kaydet|Kaydediliyor…/ });

/**
 * F3 opens the checkout. The page may show before the frame's key listener is installed (effects
 * run after the paint), so the key is pressed until the checkout answers; pressing it again while
 * the checkout shows changes nothing.
 */
async function openCheckout() {
  await screen.findAllByRole("button", { name: "Yeni Satış Yap" });
  await waitFor(() => {
    fireEvent.keyDown(window, { key: "F3" });
    expect(screen.getByRole("button", { name: "Satış Listesine Dön" })).toBeInTheDocument();
  });
}

async function pickFirstPhone() {
  await user.click(await screen.findByRole("button", { name: /Apple iPhone 13/ }));
}

describe("the checkout", () => {
  it("opens from route state with that phone selected and its total cost as the price", async () => {
    const { bridge } = start({ stock: [otherPhone], onePhone: phone }, { mode: "checkout", phoneId: 7 });
    const strip = await screen.findByTestId("selected-phone");
    expect(within(strip).getByText("Apple iPhone 13")).toBeInTheDocument();
    expect(within(strip).getByText("IMEI yok")).toBeInTheDocument();
    expect(fieldNamed("Toplam Satış Tutarı (₺)")).toHaveValue("12500,50");
    expect(fieldNamed("Alınan Ödeme (₺)")).toHaveValue("12500,50");
    const lookup = bridge.callsOf("plugin:sql|select").find((c) => String(c.args.query).includes("WHERE p.id = $1"));
    expect(lookup?.args.values).toEqual([7]);
  });

  it("opens from F3 and from the list's button, and lists the stock with its empty states", async () => {
    start({ stock: [] });
    await user.click(await screen.findByRole("button", { name: "Yeni Satış Yap" }));
    expect(await screen.findByText("Satılacak telefon bulunmuyor.")).toBeInTheDocument();
    expect(screen.getByText("Stok eklemek için F2 ile alış yapın.")).toBeInTheDocument();
    expect(screen.getByText("Soldan telefon seçin — satış alanları ondan sonra aktifleşir.")).toBeInTheDocument();
    await user.type(screen.getByLabelText("Stokta ara"), "zz");
    expect(await screen.findByText("Aramayla eşleşen telefon yok.")).toBeInTheDocument();
    expect(screen.queryByText("Satılacak telefon bulunmuyor.")).toBeNull();

    await user.click(screen.getByRole("button", { name: "Satış Listesine Dön" }));
    expect(await screen.findByText("Henüz satış yok")).toBeInTheDocument();
    fireEvent.keyDown(window, { key: "F3" });
    expect(await screen.findByRole("button", { name: "Satış Listesine Dön" })).toBeInTheDocument();
    // The search survived the trip to the list and back.
    expect(screen.getByLabelText("Stokta ara")).toHaveValue("zz");
  });

  it("shows a stock card's figures and prefills only an empty price", async () => {
    start({ stock: [{ ...phone, warranty_until: "2999-01-01" }] });
    await openCheckout();
    const card = await screen.findByRole("button", { name: /Apple iPhone 13/ });
    for (const text of ["128GB Siyah", "IMEI yok", "İyi", "₺12.000", "₺12.500,50", "🇹🇷 Yurt İçi"]) {
      expect(within(card).getByText(text)).toBeInTheDocument();
    }
    expect(within(card).getByText(/Garanti/)).toBeInTheDocument();
    await user.click(card);
    expect(card).toHaveAttribute("aria-pressed", "true");
    expect(fieldNamed("Toplam Satış Tutarı (₺)")).toHaveValue("12500,50");
  });

  it("previews a POS commission and sends it, then resets and returns to the list", async () => {
    const save = deferred<number>();
    const invalidated: unknown[] = [];
    vi.spyOn(QueryClient.prototype, "invalidateQueries").mockImplementation(async function (filters) {
      invalidated.push(filters?.queryKey);
    });
    const { bridge } = start({ stock: [phone], command: (cmd) => (cmd === "save_sale" ? save.promise : null) });
    await openCheckout();
    await pickFirstPhone();
    await user.clear(fieldNamed("Toplam Satış Tutarı (₺)"));
    await user.type(fieldNamed("Toplam Satış Tutarı (₺)"), "9999,99");
    await user.click(screen.getByRole("button", { name: "POS", pressed: false }));
    expect(fieldNamed("Alınan Ödeme (₺)")).toBeDisabled();
    expect(screen.getByText("POS/Kredi Kartı her zaman tam tutarı işler")).toBeInTheDocument();
    await user.type(screen.getByLabelText("Banka Komisyonu"), "2,39");

    const preview = screen.getByLabelText("Kar Hesabı");
    expect(within(preview).getByText("-₺239")).toBeInTheDocument();
    expect(within(preview).getByText("Kasaya Giren")).toBeInTheDocument();
    expect(within(preview).getByText("₺9.760,99")).toBeInTheDocument();

    await user.click(saveButton());
    expect(saveButton()).toHaveTextContent("Kaydediliyor…");
    expect(saveButton()).toBeDisabled();
    expect(bridge.callsOf("save_sale")).toHaveLength(1);
    expect(bridge.callsOf("save_sale")[0].args).toEqual({
      args: {
        phoneId: 7,
        price: 999999,
        amountPaid: 999999,
        paymentMethod: "pos",
        paymentLabel: "POS",
        customerName: null,
        customerPhone: null,
        notes: null,
        commissionType: "percent",
        commissionValue: 239,
      },
    });
    await act(async () => save.resolve(12));
    expect(await screen.findByText("Satış başarıyla kaydedildi.")).toBeInTheDocument();
    expect(invalidated).toEqual([["sales"], ["phones"], ["phone-counts"], ["sale-stock"], ["phone-detail"]]);
    await user.click((await screen.findAllByRole("button", { name: "Yeni Satış Yap" }))[0]);
    expect(screen.queryByTestId("selected-phone")).toBeNull();
  });

  it("shows the command's refusal after its prefix and keeps the input", async () => {
    start({
      stock: [phone],
      command: (cmd) => {
        if (cmd === "save_sale") throw "Bu telefon stokta değil; satılamaz.";
        return null;
      },
    });
    await openCheckout();
    await pickFirstPhone();
    await user.type(fieldNamed("Müşteri Ad Soyad"), "Ayşe");
    await user.click(saveButton());
    expect(await screen.findByText("Satış kaydedilemedi: Bu telefon stokta değil; satılamaz.")).toBeInTheDocument();
    expect(fieldNamed("Müşteri Ad Soyad")).toHaveValue("Ayşe");
    expect(saveButton()).toHaveTextContent("Satışı Kaydet");
  });

  it("marks a partial cash payment and an amount above the price", async () => {
    start({ stock: [phone] });
    await openCheckout();
    await pickFirstPhone();
    const paid = fieldNamed("Alınan Ödeme (₺)");
    await user.clear(paid);
    await user.type(paid, "10000");
    expect(screen.getByTestId("open-amount")).toHaveTextContent("₺2.500,50");
    expect(screen.getByTestId("open-amount")).toHaveClass("text-destructive");
    await user.type(paid, "0");
    expect(screen.getByText("Satış tutarını aşamaz")).toBeInTheDocument();
    expect(saveButton()).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "POS", pressed: false }));
    expect(fieldNamed("Alınan Ödeme (₺)")).toHaveValue("12500,50");
    expect(screen.getByTestId("open-amount")).toHaveClass("text-success");
  });

  it.each([
    ["Enter saves", { key: "Enter" }, 1],
    ["Shift+Enter does not", { key: "Enter", shiftKey: true }, 0],
    ["Ctrl+Enter does not", { key: "Enter", ctrlKey: true }, 0],
    ["an Enter whose default is prevented does not", { key: "Enter", defaultPrevented: true }, 0],
  ])("%s", async (_name, press, saves) => {
    const { bridge } = start({ stock: [phone], command: (cmd) => (cmd === "save_sale" ? 3 : null) });
    await openCheckout();
    await pickFirstPhone();
    const { defaultPrevented, ...keys } = press as { key: string; defaultPrevented?: boolean };
    const event = new KeyboardEvent("keydown", { ...keys, bubbles: true, cancelable: true });
    if (defaultPrevented) event.preventDefault();
    act(() => void document.body.dispatchEvent(event));
    await waitFor(() => expect(bridge.callsOf("save_sale")).toHaveLength(saves));
  });

  it("records no sale for an Enter meant for the palette, a dialog, the phone card or a scan", async () => {
    const { bridge, useUiStore } = start({ stock: [phone], command: (cmd) => (cmd === "save_sale" ? 3 : null) });
    await openCheckout();
    await pickFirstPhone();

    // Enter on a palette entry: the palette takes it and closes.
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    const palette = await screen.findByTestId("command-palette");
    fireEvent.keyDown(within(palette).getByRole("combobox"), { key: "Enter" });
    // Enter inside a dialog.
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    const input = document.createElement("input");
    dialog.append(input);
    document.body.append(dialog);
    fireEvent.keyDown(input, { key: "Enter" });
    dialog.remove();
    // With the phone card or the quick purchase open.
    act(() => useUiStore.getState().openPhoneDrawer(7));
    fireEvent.keyDown(document.body, { key: "Enter" });
    act(() => useUiStore.getState().closePhoneDrawer());
    act(() => useUiStore.getState().openQuickPurchase());
    fireEvent.keyDown(document.body, { key: "Enter" });
    act(() => useUiStore.getState().closeQuickPurchase());
    // A scanner's fifteen digits and its trailing Enter.
    for (const digit of "356938035643809") fireEvent.keyDown(document.body, { key: digit });
    fireEvent.keyDown(document.body, { key: "Enter" });
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    expect(bridge.callsOf("save_sale")).toHaveLength(0);

    // The scanned IMEI is unknown, so the quick purchase opened for it; once it is closed, the
    // checkout itself still saves on Enter.
    await waitFor(() => expect(useUiStore.getState().quickPurchaseOpen).toBe(true));
    act(() => useUiStore.getState().closeQuickPurchase());
    await new Promise((r) => setTimeout(r, 450));
    fireEvent.keyDown(document.body, { key: "Enter" });
    await waitFor(() => expect(bridge.callsOf("save_sale")).toHaveLength(1));
  });

  it("takes an Enter pressed right after a scan for the scan's end, however late the busy page handles it", async () => {
    const { bridge } = start({ stock: [phone], command: (cmd) => (cmd === "save_sale" ? 3 : null) });
    await openCheckout();
    await pickFirstPhone();
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      // Pressed 10 ms apart, as a scanner types; handled 500 ms apart, as a page drawing between them.
      const pressed = [..."356938035643809", "Enter"].map((key) => {
        const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
        vi.advanceTimersByTime(10);
        return event;
      });
      for (const event of pressed) {
        act(() => void document.body.dispatchEvent(event));
        vi.advanceTimersByTime(500);
      }
    } finally {
      vi.useRealTimers();
    }
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    expect(bridge.callsOf("save_sale")).toHaveLength(0);
  });

  // The frame's capture joins digits typed outside a field at most 400 ms apart into a scan; an
  // Enter within 400 ms of the last digit is the scan's end, one later is the person's own.
  it.each([
    [400, 0],
    [401, 1],
  ])("an Enter %i ms after digits typed outside a field records %i sales", async (gap, sales) => {
    const { bridge } = start({ stock: [phone], command: (cmd) => (cmd === "save_sale" ? 3 : null) });
    await openCheckout();
    await pickFirstPhone();
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      const pressed = [..."35693803"].map((key) => {
        vi.advanceTimersByTime(10);
        return new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
      });
      vi.advanceTimersByTime(gap);
      pressed.push(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
      for (const event of pressed) act(() => void document.body.dispatchEvent(event));
    } finally {
      vi.useRealTimers();
    }
    if (sales > 0) await waitFor(() => expect(bridge.callsOf("save_sale")).toHaveLength(sales));
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    expect(bridge.callsOf("save_sale")).toHaveLength(sales);
  });

  it("steps back on Escape: first the selection, then to the list, keeping the input; Ctrl+F finds the search", async () => {
    start({ stock: [phone] });
    await openCheckout();
    await pickFirstPhone();
    await user.type(fieldNamed("Not"), "kutulu");
    fireEvent.keyDown(document.body, { key: "f", ctrlKey: true });
    expect(screen.getByLabelText("Stokta ara")).toHaveFocus();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByTestId("selected-phone")).toBeNull();
    fireEvent.keyDown(document.body, { key: "Escape" });
    await user.click((await screen.findAllByRole("button", { name: "Yeni Satış Yap" }))[0]);
    await pickFirstPhone();
    expect(fieldNamed("Not")).toHaveValue("kutulu");
  });
});

describe("the sales list", () => {
  it("shows the header sums, the columns and the collection badges; privacy masks the amounts", async () => {
    const { useUiStore } = start({ sales: [sale, paidSale] });
    const row = (await screen.findByText("Apple iPhone 12")).closest("tr")!;
    expect(screen.getByTestId("sales-summary")).toHaveTextContent("2 işlem · ciro ₺15.000 · net kar ₺561");
    for (const text of ["14 Şub 09:05", "…643817", "Ayşe Kaya", "POS", "Bekleyen Tahsilat", "₺761", "₺10.000"]) {
      expect(within(row).getByText(text)).toBeInTheDocument();
    }
    const paid = screen.getByText("Telefon #4").closest("tr")!;
    for (const text of ["—", "Nakit", "Tamamlandı", "-₺200"]) expect(within(paid).getAllByText(text).length).toBeGreaterThan(0);
    expect(within(paid).getByText("-₺200")).toHaveClass("text-destructive");

    act(() => useUiStore.getState().togglePrivacyMode());
    expect(screen.getByTestId("sales-summary")).toHaveTextContent("2 işlem · ciro ******** · net kar ********");
    expect(within(row).getAllByText("********")).toHaveLength(2);
  });

  it("searches with the trimmed text and opens the phone card from a row", async () => {
    const { bridge, useUiStore } = start({ sales: [sale] });
    await user.type(await screen.findByLabelText("Satışlarda ara"), " Ayşe ");
    await waitFor(() => {
      const last = bridge.callsOf("plugin:sql|select").at(-1)!;
      expect(last.args.values).toEqual(["Ayşe", "%Ayşe%"]);
    });
    await user.click(await screen.findByText("Apple iPhone 12"));
    expect(useUiStore.getState().phoneDrawerId).toBe(5);
  });

  it("deletes a sale after asking, with real amounts in the dialog", async () => {
    const invalidated: unknown[] = [];
    vi.spyOn(QueryClient.prototype, "invalidateQueries").mockImplementation(async function (filters) {
      invalidated.push(filters?.queryKey);
    });
    let refuse = true;
    const { bridge, useUiStore } = start({
      sales: [sale],
      command: (cmd) => {
        if (cmd !== "delete_sale") return null;
        if (refuse) throw "FOREIGN KEY constraint failed";
        return null;
      },
    });
    act(() => useUiStore.getState().togglePrivacyMode());
    await user.click(await screen.findByRole("button", { name: "Satış kaydını sil" }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Satış Kaydını Sil")).toBeInTheDocument();
    expect(within(dialog).getByText("₺10.000")).toBeInTheDocument();
    expect(within(dialog).getByText("14 Şub 09:05")).toBeInTheDocument();
    expect(useUiStore.getState().phoneDrawerId).toBeNull();

    await user.click(within(dialog).getByRole("button", { name: "Kalıcı Olarak Sil" }));
    expect(await screen.findByText("Satış kaydı silinemedi: FOREIGN KEY constraint failed")).toBeInTheDocument();
    expect(screen.getByRole("dialog")).toBeInTheDocument();

    refuse = false;
    await user.click(within(dialog).getByRole("button", { name: "Kalıcı Olarak Sil" }));
    expect(await screen.findByText("Satış kaydı başarıyla silindi.")).toBeInTheDocument();
    expect(bridge.callsOf("delete_sale").at(-1)!.args).toEqual({ saleId: 31 });
    expect(invalidated).toEqual([["sales"], ["phones"], ["phone-counts"], ["sale-stock"], ["phone-detail"]]);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("closes the delete dialog on İptal and on Escape without deleting", async () => {
    const { bridge } = start({ sales: [sale] });
    await user.click(await screen.findByRole("button", { name: "Satış kaydını sil" }));
    await user.click(screen.getByRole("button", { name: "İptal" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Satış kaydını sil" }));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.callsOf("delete_sale")).toHaveLength(0);
  });

  it.each([
    ["saved", "/home/ayse/fis.pdf", null, "PDF satış fişi oluşturuldu."],
    ["cancelled", null, null, null],
    [
      "refused",
      "/yok/fis.pdf",
      "Dosya yazılamadı: No such file or directory",
      "PDF oluşturulamadı: Dosya yazılamadı: No such file or directory",
    ],
  ])("makes the receipt from a row: %s", async (_name, path, refusal, toast) => {
    const { bridge, useUiStore } = start({
      sales: [sale],
      command: (cmd) => {
        if (cmd === "plugin:dialog|save") return path;
        if (cmd === "write_binary_file" && refusal) throw refusal;
        return null;
      },
    });
    await user.click(await screen.findByRole("button", { name: "PDF Satış Fişi Oluştur" }));
    await waitFor(() => expect(bridge.callsOf("plugin:dialog|save")).toHaveLength(1));
    if (toast) expect(await screen.findByText(toast)).toBeInTheDocument();
    await new Promise((r) => setTimeout(r, 20));
    expect(useUiStore.getState().toasts.map((t) => t.title)).toEqual(toast ? [toast] : []);
    expect(bridge.callsOf("write_binary_file")).toHaveLength(path ? 1 : 0);
    expect(useUiStore.getState().phoneDrawerId).toBeNull();
  });

  it("names the reason when the receipt cannot be drawn, not the error's type", async () => {
    vi.spyOn(A5Page.prototype, "bytes").mockImplementation(() => {
      throw new Error("Yazı tipi yüklenemedi");
    });
    const { bridge, useUiStore } = start({ sales: [sale] });
    await user.click(await screen.findByRole("button", { name: "PDF Satış Fişi Oluştur" }));
    await waitFor(() => expect(useUiStore.getState().toasts.map((t) => t.title)).toEqual(["PDF oluşturulamadı: Yazı tipi yüklenemedi"]));
    expect(bridge.callsOf("plugin:dialog|save")).toHaveLength(0);
  });

  it("shows why the list could not be read instead of an empty shop", async () => {
    const shop = shopAnswer({ sales: [sale] });
    renderRoot((cmd, args) => {
      if (cmd === "plugin:sql|select" && statementOf(String(args.query)) === "sales") throw "database disk image is malformed";
      return shop(cmd, args);
    }, "#/satislar");
    expect(await screen.findByText("Veriler okunamadı: database disk image is malformed")).toBeInTheDocument();
    expect(screen.queryByText("Henüz satış yok")).toBeNull();
    expect(screen.queryByText("Apple iPhone 12")).toBeNull();
  });
});
