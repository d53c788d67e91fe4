import { describe, expect, it } from "vitest";

import { phone } from "../test/fixtures";
import {
  buildSaleArgs,
  canSave,
  checkoutFigures,
  checkoutReducer,
  initialCheckout,
  saveProblem,
  type CheckoutAction,
  type CheckoutState,
} from "./checkout";
import { commissionAmount, parseCommission } from "./commission";
import { commandPaymentMethod, isCardChoice, saleMethodLabel, salePaymentLabels } from "./payment";
import { formatProfitPercent, profitFigures, profitTone } from "./profit";

const run = (...actions: CheckoutAction[]): CheckoutState => actions.reduce(checkoutReducer, initialCheckout);

describe("payment choices", () => {
  it("lists the four choices in display order", () => {
    expect(salePaymentLabels.map((p) => [p.choice, p.label])).toEqual([
      ["cash", "Nakit"],
      ["transfer", "Havale"],
      ["pos", "POS"],
      ["credit_card", "Kredi Kartı"],
    ]);
  });

  it.each([
    ["cash", "cash", false],
    ["transfer", "transfer", false],
    ["pos", "pos", true],
    ["credit_card", "pos", true],
  ] as const)("%s is sent as %s (card: %s)", (choice, method, card) => {
    expect(commandPaymentMethod(choice)).toBe(method);
    expect(isCardChoice(choice)).toBe(card);
  });

  it.each([
    ["cash", "Nakit"],
    ["pos", "POS"],
    ["transfer", "Havale"],
    ["credit_card", "Kredi Kartı"],
    ["mixed", "Karma"],
    ["installment", "Taksit"],
    ["barter", "barter"],
    ["toString", "toString"],
    ["", ""],
  ])("saleMethodLabel(%j) is %j", (stored, label) => {
    expect(saleMethodLabel(stored)).toBe(label);
  });
});

describe("parseCommission", () => {
  it.each([
    ["percent", "2,39", 239],
    ["percent", "2.39", 239],
    ["percent", "150", 15000],
    ["percent", "0,5", 50],
    ["percent", "1,005", 100],
    ["percent", ".", 0],
    ["percent", ",", 0],
    ["percent", "", 0],
    ["percent", "   ", 0],
    ["percent", "-3", 0],
    // The whole text is the number; a readable prefix is not enough.
    ["percent", "1,5,0", 0],
    ["percent", "1.5.0", 0],
    ["percent", "2,39%", 0],
    ["percent", "1,5.0", 0],
    ["percent", " 1,5 ", 150],
    ["percent", ",5", 50],
    ["percent", "3,", 300],
    ["fixed", "650", 65000],
    ["fixed", "650,5", 65050],
    ["fixed", "1.250", 125000],
    ["fixed", ".", 0],
    ["fixed", "", 0],
  ] as const)("%s %j → %i", (mode, text, value) => {
    expect(parseCommission(mode, text)).toBe(value);
  });

  it("keeps an absurd percent an exact integer, for the sale to refuse", () => {
    expect(parseCommission("percent", "9".repeat(30))).toBe(Number.MAX_SAFE_INTEGER);
  });
});

describe("commissionAmount", () => {
  it.each([
    // The preview rounds; the stored amount of the same sale is truncated to 23 899.
    ["percent", 239, 999999, 23900],
    ["percent", 239, 1000000, 23900],
    ["percent", 250, 1000, 25],
    ["percent", 0, 500000, 0],
    ["percent", 15000, 100000, 150000],
    ["fixed", 65000, 999999, 65000],
    ["fixed", 0, 100, 0],
  ] as const)("%s %i of %i → %i", (mode, value, price, amount) => {
    expect(commissionAmount(mode, value, price)).toBe(amount);
  });
});

describe("profitFigures", () => {
  const costs = { purchase_price: 800000, total_cost: 900000 };

  it.each([
    {
      name: "without commission",
      phone: costs,
      price: 1200000,
      commission: 0,
      want: {
        purchase: 800000,
        expenses: 100000,
        totalCost: 900000,
        sale: 1200000,
        netSale: 1200000,
        netProfit: 300000,
        percent: (300000 / 900000) * 100,
      },
    },
    {
      name: "with commission",
      phone: costs,
      price: 1000000,
      commission: 23900,
      want: {
        purchase: 800000,
        expenses: 100000,
        totalCost: 900000,
        sale: 1000000,
        netSale: 976100,
        netProfit: 76100,
        percent: (76100 / 900000) * 100,
      },
    },
    {
      name: "at a loss",
      phone: costs,
      price: 850000,
      commission: 0,
      want: { netSale: 850000, netProfit: -50000, percent: (-50000 / 900000) * 100 },
    },
    {
      name: "with a zero cost (no percentage)",
      phone: { purchase_price: 0, total_cost: 0 },
      price: 500000,
      commission: 0,
      want: { purchase: 0, expenses: 0, totalCost: 0, netProfit: 500000, percent: null },
    },
    {
      name: "with no readable price",
      phone: costs,
      price: null,
      commission: 0,
      want: { totalCost: 900000, sale: null, netSale: null, netProfit: null, percent: null },
    },
  ])("$name", ({ phone: p, price, commission, want }) => {
    expect(profitFigures(p, price, commission)).toMatchObject(want);
  });

  it.each([
    [25, "%25"],
    [8.455555, "%8,46"],
    [-5.5, "%-5,5"],
    [0, "%0"],
    [null, "—"],
  ])("percent %s reads %s", (percent, text) => {
    expect(formatProfitPercent(percent)).toBe(text);
  });

  it.each([
    [0, "positive"],
    [1, "positive"],
    [-1, "negative"],
    [null, "unknown"],
  ] as const)("tone of %s is %s", (value, tone) => {
    expect(profitTone(value)).toBe(tone);
  });
});

describe("the checkout's input", () => {
  it("prefills an empty price with the total cost in field form, and the price reads back exactly", () => {
    const state = run({ type: "pick", phone });
    expect(state.priceText).toBe("12500,50");
    expect(checkoutFigures(state).price).toBe(1250050);
    expect(state.paidText).toBe("12500,50");
  });

  it("keeps a typed price when a phone is picked, but entering with a phone replaces it", () => {
    expect(run({ type: "price", text: "15.000" }, { type: "pick", phone }).priceText).toBe("15.000");
    expect(run({ type: "price", text: "15.000" }, { type: "enterWith", phone }).priceText).toBe("12500,50");
  });

  it("lets the amount paid follow the price until it is typed, and for a card always", () => {
    let state = run({ type: "pick", phone }, { type: "price", text: "20000" });
    expect(state.paidText).toBe("20000");
    state = checkoutReducer(state, { type: "paid", text: "5000" });
    state = checkoutReducer(state, { type: "price", text: "21000" });
    expect(state.paidText).toBe("5000");
    expect(checkoutFigures(state).open).toBe(1600000);
    // Switching to POS takes the full price again.
    state = checkoutReducer(state, { type: "payment", choice: "pos" });
    expect(state.paidText).toBe("21000");
    // Picking a phone clears the typed flag.
    state = run({ type: "paid", text: "1" }, { type: "pick", phone });
    expect(state.paidEdited).toBe(false);
    expect(state.paidText).toBe(state.priceText);
  });

  it("drops an amount paid typed for another phone when the checkout is entered with a phone", () => {
    const other = { ...phone, id: phone.id + 1, total_cost: 900000 };
    let state = run({ type: "pick", phone: other }, { type: "paid", text: "1000" }, { type: "enterWith", phone });
    expect(state.paidEdited).toBe(false);
    expect(state.paidText).toBe("12500,50");
    expect(checkoutFigures(state).open).toBe(0);
    // The amount follows the price again, as after a pick.
    state = checkoutReducer(state, { type: "price", text: "13000" });
    expect(state.paidText).toBe("13000");
  });

  it.each([
    ["price", "₺1a2.5 0,0-0", "12.50,00"],
    ["paid", "+90 12,5x", "9012,5"],
    ["commissionText", "%2,39 ", "2,39"],
    ["customerPhone", "+90 (532) 123-45-67", "+90 532 1234567"],
  ] as const)("the %s field keeps only what it accepts: %j → %j", (field, typed, kept) => {
    const state = run({ type: field, text: typed } as CheckoutAction);
    const key = field === "price" ? "priceText" : field === "paid" ? "paidText" : field;
    expect(state[key]).toBe(kept);
  });

  it("keeps its texts when the phone is unselected and starts over on reset", () => {
    const state = run({ type: "pick", phone }, { type: "customerName", text: "Ayşe" }, { type: "unselect" });
    expect(state.phone).toBeNull();
    expect(state.customerName).toBe("Ayşe");
    expect(state.priceText).toBe("12500,50");
    expect(checkoutReducer(state, { type: "reset" })).toEqual(initialCheckout);
  });
});

describe("saving", () => {
  const ready = (...more: CheckoutAction[]) => run({ type: "pick", phone }, { type: "price", text: "15000" }, ...more);

  it.each([
    { name: "no phone", state: run({ type: "price", text: "15000" }), problem: "Lütfen satılacak telefonu seçin." },
    { name: "no price", state: ready({ type: "price", text: "" }), problem: "Lütfen geçerli bir satış fiyatı girin." },
    { name: "a zero price", state: ready({ type: "price", text: "0" }), problem: "Lütfen geçerli bir satış fiyatı girin." },
    { name: "an unreadable price", state: ready({ type: "price", text: ",," }), problem: "Lütfen geçerli bir satış fiyatı girin." },
    { name: "no payment", state: ready({ type: "paid", text: "" }), problem: "Lütfen geçerli bir alınan ödeme tutarı girin." },
    { name: "a zero payment", state: ready({ type: "paid", text: "0" }), problem: "Lütfen geçerli bir alınan ödeme tutarı girin." },
    { name: "paid above the price", state: ready({ type: "paid", text: "15000,01" }), problem: "Alınan ödeme, satış tutarını aşamaz." },
    { name: "a partial payment", state: ready({ type: "paid", text: "1" }), problem: null },
    { name: "the full price", state: ready(), problem: null },
  ])("$name", ({ state, problem }) => {
    expect(saveProblem(state)).toBe(problem);
    expect(canSave(state, false)).toBe(problem === null);
    expect(canSave(state, true)).toBe(false);
  });

  it.each([
    {
      name: "cash, partly paid, with a customer",
      actions: [
        { type: "paid", text: "10.000" },
        { type: "customerName", text: "  Şükrü Öztürk " },
        { type: "customerPhone", text: "+90 532 123 45 67" },
        { type: "note", text: " kutulu " },
        { type: "commissionText", text: "2,39" },
      ],
      args: {
        price: 1500000,
        amountPaid: 1000000,
        paymentMethod: "cash",
        paymentLabel: "Nakit",
        customerName: "Şükrü Öztürk",
        customerPhone: "05321234567",
        notes: "kutulu",
        commissionType: null,
        commissionValue: null,
      },
    },
    {
      name: "POS with a percent commission",
      actions: [
        { type: "payment", choice: "pos" },
        { type: "commissionText", text: "2,39" },
      ],
      args: { paymentMethod: "pos", paymentLabel: "POS", amountPaid: 1500000, commissionType: "percent", commissionValue: 239 },
    },
    {
      name: "POS with a fixed commission",
      actions: [
        { type: "payment", choice: "pos" },
        { type: "commissionMode", mode: "fixed" },
        { type: "commissionText", text: "650" },
      ],
      args: { commissionType: "fixed", commissionValue: 65000 },
    },
    {
      name: "POS with an unreadable commission sends 0",
      actions: [
        { type: "payment", choice: "pos" },
        { type: "commissionText", text: "." },
      ],
      args: { commissionType: "percent", commissionValue: 0 },
    },
    {
      name: "POS with a blank commission sends none",
      actions: [
        { type: "payment", choice: "pos" },
        { type: "commissionText", text: "  " },
      ],
      args: { commissionType: null, commissionValue: null },
    },
    {
      name: "a credit card never sends the commission typed under POS",
      actions: [
        { type: "payment", choice: "pos" },
        { type: "commissionText", text: "2" },
        { type: "payment", choice: "credit_card" },
      ],
      args: { paymentMethod: "pos", paymentLabel: "Kredi Kartı", commissionType: null, commissionValue: null },
    },
    {
      name: "transfer with blank customer fields",
      actions: [
        { type: "payment", choice: "transfer" },
        { type: "customerName", text: "   " },
        { type: "customerPhone", text: " " },
      ],
      args: { paymentMethod: "transfer", paymentLabel: "Havale", customerName: null, customerPhone: null, notes: null },
    },
  ] as { name: string; actions: CheckoutAction[]; args: object }[])("$name", ({ actions, args }) => {
    const sent = buildSaleArgs(ready(...actions));
    expect(sent).toMatchObject({ phoneId: 7, price: 1500000, ...args });
    expect(Object.keys(sent).sort()).toEqual(
      [
        "phoneId",
        "price",
        "amountPaid",
        "paymentMethod",
        "paymentLabel",
        "customerName",
        "customerPhone",
        "notes",
        "commissionType",
        "commissionValue",
      ].sort(),
    );
  });

  it("previews the rounded percent commission only for POS with a readable price", () => {
    expect(
      checkoutFigures(
        run(
          { type: "pick", phone },
          { type: "price", text: "9999,99" },
          { type: "payment", choice: "pos" },
          { type: "commissionText", text: "2,39" },
        ),
      ).commission,
    ).toBe(23900);
    expect(
      checkoutFigures(
        run({ type: "price", text: "10000" }, { type: "payment", choice: "credit_card" }, { type: "commissionText", text: "2,39" }),
      ).commission,
    ).toBe(0);
    expect(checkoutFigures(run({ type: "payment", choice: "pos" }, { type: "commissionText", text: "2,39" })).commission).toBe(0);
  });
});
