import { afterEach, describe, expect, it, vi } from "vitest";
import { act, configure, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClient } from "@tanstack/react-query";

import { renderRoot } from "../test/renderFrame";
import type { Answer } from "../test/fakeBridge";
import type { PendingPaymentRow, WarrantyRow } from "./rows";
import { phone, shopAnswer, statementOf, type ShopAnswers } from "./test/fixtures";
import { thrown } from "../test/throwingBridge";

vi.mock("../bridge", async (importOriginal) =>
  (await import("../test/throwingBridge")).throwingBridge(importOriginal as () => Promise<typeof import("../bridge")>),
);

configure({ asyncUtilTimeout: 8000 });
vi.setConfig({ testTimeout: 40000 });
const user = userEvent.setup({ delay: null });

afterEach(() => {
  thrown.byCommand.clear();
  vi.restoreAllMocks();
  window.location.hash = "";
});

function localDate(offsetDays: number): string {
  const d = new Date();
  d.setDate(d.getDate() + offsetDays);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

const warranties: WarrantyRow[] = [
  { phone_id: 3, label: "Apple iPhone 13", imei1: "356938035643809", warranty_until: localDate(3) },
  { phone_id: 4, label: "Telefon #4", imei1: null, warranty_until: localDate(20) },
  { phone_id: 5, label: "Samsung Galaxy A54", imei1: "356938035643817", warranty_until: localDate(64) },
];

describe("the warranty page", () => {
  const selectsOf = (bridge: { callsOf(cmd: string): { args: Record<string, unknown> }[] }) =>
    bridge.callsOf("plugin:sql|select").filter((c) => statementOf(String(c.args.query)) === "warranties");

  it("lists the running warranties with their remaining time, tone and end date", async () => {
    const { bridge, useUiStore } = renderRoot(shopAnswer({ warranties }), "#/garanti");
    const first = (await screen.findByText("Apple iPhone 13")).closest("tr")!;
    expect(within(first).getByText("4 Gün")).toHaveAttribute("data-tone", "danger");
    expect(within(first).getByText("356938035643809")).toBeInTheDocument();
    const second = screen.getByText("Telefon #4").closest("tr")!;
    expect(within(second).getByText("—")).toBeInTheDocument();
    expect(within(second).getByText("21 Gün")).toHaveAttribute("data-tone", "warning");
    expect(within(screen.getByText("Samsung Galaxy A54").closest("tr")!).getByText("2 Ay 5 Gün")).toHaveAttribute("data-tone", "default");
    expect(screen.queryByText("30 gün içinde bitecekler")).toBeNull();
    expect(selectsOf(bridge).map((c) => c.args.values)).toEqual([[0]]);
    await user.click(first);
    expect(useUiStore.getState().phoneDrawerId).toBe(3);
  });

  it("starts with the 30-day filter from route state, and its pill switches it off", async () => {
    const { bridge } = renderRoot(shopAnswer({ warranties: [] }), "#/garanti", { soon: true });
    expect(await screen.findByText("30 gün içinde bitecek garanti yok")).toBeInTheDocument();
    expect(screen.getByText("Önümüzdeki 30 gün içinde süresi dolacak üretici garantisi bulunmuyor.")).toBeInTheDocument();
    await user.click(screen.getByText("30 gün içinde bitecekler"));
    expect(await screen.findByText("Garantisi devam eden telefon yok")).toBeInTheDocument();
    expect(screen.getByText("Alış ekranında (F2) üretici garantisini girin; kalan süre burada takip edilir.")).toBeInTheDocument();
    expect(selectsOf(bridge).map((c) => c.args.values)).toEqual([[1], [0]]);
    expect(screen.queryByText("30 gün içinde bitecekler")).toBeNull();
  });
});

const pending: PendingPaymentRow[] = [
  {
    id: 11,
    phone_id: 3,
    customer_name: "Zeynep Ak",
    customer_phone: "05551112233",
    label: "Apple iPhone 13",
    price: 300000,
    amount_paid: 150000,
    remaining: 150000,
  },
  {
    id: 12,
    phone_id: 4,
    customer_name: null,
    customer_phone: null,
    label: "Telefon #4",
    price: 2000000,
    amount_paid: 1849950,
    remaining: 150050,
  },
];

describe("the pending-payments page", () => {
  function start(shop: ShopAnswers) {
    return renderRoot(shopAnswer(shop), "#/bekleyen-odemeler");
  }
  const amountField = () => within(screen.getByRole("dialog")).getByRole("textbox");
  const saveButton = () => within(screen.getByRole("dialog")).getByRole("button", { name: /Tahsilatı Kaydet|Kaydediliyor…/ });

  it("lists what is owed with its total, and flips the order", async () => {
    const { bridge } = start({ pending });
    const row = (await screen.findByText("Zeynep Ak")).closest("tr")!;
    for (const text of ["05551112233", "Apple iPhone 13", "₺3.000", "₺1.500", "Ödeme Al"]) {
      expect(within(row).getAllByText(text).length).toBeGreaterThan(0);
    }
    expect(within(screen.getByText("Telefon #4").closest("tr")!).getAllByText("—")).toHaveLength(2);
    expect(screen.getByTestId("pending-summary")).toHaveTextContent("2 kayıt · toplam bekleyen tahsilat ₺3.000,50");

    const orders = () =>
      bridge
        .callsOf("plugin:sql|select")
        .filter((c) => statementOf(String(c.args.query)) === "pending")
        .map((c) => /ORDER BY remaining (ASC|DESC)/.exec(String(c.args.query))?.[1]);
    expect(orders()).toEqual(["DESC"]);
    await user.click(screen.getByRole("button", { name: "Borç: Yüksek → Düşük" }));
    expect(await screen.findByRole("button", { name: "Borç: Düşük → Yüksek" })).toBeInTheDocument();
    await waitFor(() => expect(orders()).toEqual(["DESC", "ASC"]));
  });

  it("shows the empty state when nothing is owed", async () => {
    start({ pending: [] });
    expect(await screen.findByText("Bekleyen ödeme yok")).toBeInTheDocument();
    expect(screen.getByText("Tüm satışlar tam tahsil edilmiş görünüyor.")).toBeInTheDocument();
    expect(screen.queryByTestId("pending-summary")).toBeNull();
  });

  it.each([
    ["a whole remaining", 0, "1500"],
    ["a remaining with kuruş", 1, "1500,50"],
  ])("prefills %s so that saving it collects exactly that", async (_name, index, text) => {
    const invalidated: unknown[] = [];
    vi.spyOn(QueryClient.prototype, "invalidateQueries").mockImplementation(async function (filters) {
      invalidated.push(filters?.queryKey);
    });
    const { bridge } = start({ pending });
    await user.click((await screen.findAllByRole("button", { name: "Ödeme Al" }))[index]);
    expect(amountField()).toHaveValue(text);
    expect(amountField()).toHaveFocus();
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText(index === 0 ? "Zeynep Ak" : "Müşteri")).toBeInTheDocument();
    await user.click(saveButton());
    expect(await screen.findByText("Ödeme kaydedildi.")).toBeInTheDocument();
    expect(bridge.callsOf("record_payment").map((c) => c.args)).toEqual([{ saleId: pending[index].id, amount: pending[index].remaining }]);
    expect(invalidated).toEqual([["pending-payments"], ["sales"], ["dashboard-kpis"]]);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it.each([
    ["too much", "2.000", "Kalan alacaktan fazla olamaz"],
    ["zero", "0", null],
    ["nothing", "", null],
    ["unreadable", ",,", null],
  ])("keeps saving disabled for %s", async (_name, typed, error) => {
    start({ pending });
    await user.click((await screen.findAllByRole("button", { name: "Ödeme Al" }))[0]);
    await user.clear(amountField());
    if (typed) await user.type(amountField(), typed);
    expect(saveButton()).toBeDisabled();
    if (error) expect(within(screen.getByRole("dialog")).getByText(error)).toBeInTheDocument();
    else expect(within(screen.getByRole("dialog")).queryByText("Kalan alacaktan fazla olamaz")).toBeNull();
  });

  it("drops what is not money from the amount, and keeps the dialog open on a refusal", async () => {
    const { bridge } = start({
      pending,
      command: (cmd) => {
        if (cmd === "record_payment") throw "Ödeme tutarı kalan alacaktan fazla olamaz.";
        return null;
      },
    });
    await user.click((await screen.findAllByRole("button", { name: "Ödeme Al" }))[0]);
    await user.clear(amountField());
    await user.type(amountField(), "1a0 0₺,5");
    expect(amountField()).toHaveValue("100,5");
    await user.click(saveButton());
    expect(await screen.findByText("Ödeme kaydedilemedi: Ödeme tutarı kalan alacaktan fazla olamaz.")).toBeInTheDocument();
    expect(bridge.callsOf("record_payment").map((c) => c.args)).toEqual([{ saleId: 11, amount: 10050 }]);
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(saveButton()).toHaveTextContent("Tahsilatı Kaydet");
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Vazgeç" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("opens the phone card from the name and from the phone", async () => {
    const { useUiStore } = start({ pending });
    await user.click(await screen.findByRole("button", { name: "Zeynep Ak" }));
    expect(useUiStore.getState().phoneDrawerId).toBe(3);
    act(() => useUiStore.getState().closePhoneDrawer());
    await user.click(screen.getByRole("button", { name: "Telefon #4" }));
    expect(useUiStore.getState().phoneDrawerId).toBe(4);
  });
});

/** The shop's answers with one of the pages' statements failing as the database would fail it. */
function failingStatement(kind: ReturnType<typeof statementOf>, message: string, shop: ShopAnswers): Answer {
  const answer = shopAnswer(shop);
  return (cmd, args) => {
    if (cmd === "plugin:sql|select" && statementOf(String(args.query)) === kind) throw message;
    return answer(cmd, args);
  };
}

describe("a failed read", () => {
  it.each([
    [
      "the pending payments",
      "pending",
      "#/bekleyen-odemeler",
      undefined,
      ["Bekleyen ödeme yok", "Tüm satışlar tam tahsil edilmiş görünüyor."],
    ],
    ["the warranties", "warranties", "#/garanti", undefined, ["Garantisi devam eden telefon yok"]],
    ["the warranties ending soon", "warranties", "#/garanti", { soon: true }, ["30 gün içinde bitecek garanti yok"]],
    [
      "the checkout's stock",
      "stock",
      "#/satislar",
      { mode: "checkout" },
      ["Satılacak telefon bulunmuyor.", "Stok eklemek için F2 ile alış yapın."],
    ],
  ] as const)("of %s shows the reason, never the empty text", async (_name, kind, hash, state, emptyTexts) => {
    renderRoot(failingStatement(kind, "database disk image is malformed", { pending, warranties, stock: [] }), hash, state);
    expect(await screen.findByText("Veriler okunamadı: database disk image is malformed")).toBeInTheDocument();
    for (const text of emptyTexts) expect(screen.queryByText(text)).toBeNull();
    expect(screen.queryByTestId("pending-summary")).toBeNull();
  });
});

describe("a failure thrown as an Error", () => {
  it("shows its message after the collection's prefix", async () => {
    thrown.byCommand.set("record_payment", new Error("bağlantı koptu"));
    renderRoot(shopAnswer({ pending }), "#/bekleyen-odemeler");
    await user.click((await screen.findAllByRole("button", { name: "Ödeme Al" }))[0]);
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Tahsilatı Kaydet" }));
    expect(await screen.findByText("Ödeme kaydedilemedi: bağlantı koptu")).toBeInTheDocument();
  });

  it("shows its message after the sale's prefix", async () => {
    thrown.byCommand.set("save_sale", new Error("bağlantı koptu"));
    renderRoot(shopAnswer({ stock: [phone] }), "#/satislar", { mode: "checkout" });
    await user.click(await screen.findByRole("button", { name: /Apple iPhone 13/ }));
    await user.click(screen.getByRole("button", { name: "Satışı Kaydet" }));
    expect(await screen.findByText("Satış kaydedilemedi: bağlantı koptu")).toBeInTheDocument();
  });
});
