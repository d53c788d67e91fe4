import { afterEach, describe, expect, it, vi } from "vitest";
import {
  buildPurchaseArgs,
  canSavePurchase,
  derivePurchase,
  emptyPurchaseForm,
  keepDecimal,
  keepDigits,
  keepPhoneChars,
  newBrandHint,
  prefillFromKnownPhone,
  purchaseToastTitle,
  storageFromInput,
  type KnownPhone,
  type PurchaseForm,
} from "./form";

const brands = [
  { id: 1, name: "Apple" },
  { id: 2, name: "Samsung" },
  { id: 3, name: "İnfinix" },
];

/** A form that can be saved: a new phone with an Apple brand, grade, model and price. */
function complete(overrides: Partial<PurchaseForm> = {}): PurchaseForm {
  return { ...emptyPurchaseForm(null), brand: "Apple", model: "iPhone 13", grade: "İyi", price: "14.500", ...overrides };
}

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

afterEach(() => {
  vi.useRealTimers();
});

describe("the fresh form", () => {
  it("starts empty with domestic, cash, no warranty and the store's IMEI", () => {
    expect(emptyPurchaseForm(null)).toMatchObject({
      imei: "",
      brand: "",
      grade: null,
      region: "domestic",
      paymentMethod: "cash",
      warrantyOn: false,
      ticks: {},
      storage: null,
      contactId: null,
    });
    expect(emptyPurchaseForm("352099001761481").imei).toBe("352099001761481");
    // A palette text of more digits than an IMEI has goes in cut to the first fifteen.
    expect(emptyPurchaseForm("3520990017614819876").imei).toBe("352099001761481");
  });
});

describe("canSavePurchase", () => {
  const known = (status: string): KnownPhone => ({ ...soldPhone, status });
  it.each<[string, Partial<PurchaseForm>, KnownPhone | null, boolean, boolean]>([
    ["a complete form", {}, null, false, true],
    ["while saving", {}, null, true, false],
    ["a valid IMEI", { imei: "352099001761481" }, null, false, true],
    ["the IMEI 333", { imei: "333" }, null, false, true],
    ["14 digits (partial)", { imei: "35209900176148" }, null, false, false],
    ["a wrong check digit", { imei: "352099001761482" }, null, false, false],
    ["no brand", { brand: "   " }, null, false, false],
    ["a new brand of 40 characters", { brand: "x".repeat(40) }, null, false, true],
    ["a new brand of 41 characters", { brand: "x".repeat(41) }, null, false, false],
    // The limit counts UTF-16 units: 20 characters outside the basic plane are 40 units, 21 are 42.
    ["a new brand of 40 UTF-16 units in 20 characters", { brand: "😀".repeat(20) }, null, false, true],
    ["a new brand of 42 UTF-16 units in 21 characters", { brand: "😀".repeat(21) }, null, false, false],
    ["a model of blanks", { model: "  " }, null, false, false],
    ["no grade", { grade: null }, null, false, false],
    ["battery 0", { battery: "0" }, null, false, false],
    ["battery 101", { battery: "101" }, null, false, false],
    ["battery 100", { battery: "100" }, null, false, true],
    ["no battery", { battery: "" }, null, false, true],
    ["battery 0 typed for a brand without the field", { brand: "Samsung", battery: "0" }, null, false, true],
    ["warranty on and empty", { warrantyOn: true, warranty: "" }, null, false, false],
    ["warranty on with 0.31", { warrantyOn: true, warranty: "0.31" }, null, false, false],
    ["warranty on with 20.3", { warrantyOn: true, warranty: "20.3" }, null, false, true],
    ["warranty off with a bad text", { warrantyOn: false, warranty: "x" }, null, false, true],
    ["price 0", { price: "0" }, null, false, false],
    ["no price", { price: "" }, null, false, false],
    ["a negative price", { price: "-5" }, null, false, false],
    ["an unreadable price", { price: "abc" }, null, false, false],
    ["a sold phone (buy-back)", { imei: "352099001761481" }, known("sold"), false, true],
    ["a returned phone", { imei: "352099001761481" }, known("returned"), false, true],
    ["a phone in stock", { imei: "352099001761481" }, known("in_stock"), false, false],
    ["a reserved phone", { imei: "352099001761481" }, known("reserved"), false, false],
    ["a consigned phone", { imei: "352099001761481" }, known("consigned"), false, false],
  ])("%s → %s", (_name, overrides, phone, saving, expected) => {
    const form = complete(overrides);
    expect(canSavePurchase(form, derivePurchase(form, brands, phone), saving)).toBe(expected);
  });

  it("ignores a known-phone row while the IMEI is not valid", () => {
    const form = complete({ imei: "35209900176148" });
    const d = derivePurchase(form, brands, { ...soldPhone, status: "in_stock" });
    expect([d.knownPhone, d.blocked]).toEqual([null, false]);
  });
});

describe("buildPurchaseArgs", () => {
  const build = (overrides: Partial<PurchaseForm>, phone: KnownPhone | null = null) => {
    const form = complete(overrides);
    return buildPurchaseArgs(form, derivePurchase(form, brands, phone));
  };

  it("sends all 19 keys in order for a plain purchase", () => {
    const args = build({ brand: " apple ", color: " Siyah ", notes: "  ", tag: " A-154 ", storage: 128 });
    expect(Object.keys(args)).toEqual([
      "imei",
      "brandId",
      "brandName",
      "model",
      "color",
      "storageGb",
      "cosmeticGrade",
      "batteryHealth",
      "region",
      "notes",
      "etiketNumarasi",
      "warrantyUntil",
      "checks",
      "contactId",
      "contactName",
      "contactPhone",
      "price",
      "paymentMethod",
      "paymentLabel",
    ]);
    expect(args).toMatchObject({
      imei: null,
      brandId: 1,
      brandName: null,
      model: "iPhone 13",
      color: " Siyah ",
      storageGb: 128,
      cosmeticGrade: "İyi",
      batteryHealth: null,
      region: "domestic",
      notes: null,
      etiketNumarasi: "A-154",
      warrantyUntil: null,
      contactId: null,
      contactName: null,
      contactPhone: null,
      price: 1450000,
      paymentMethod: "cash",
      paymentLabel: "Nakit",
    });
  });

  it.each<[string, Partial<PurchaseForm>, Record<string, unknown>]>([
    ["a known brand by the Turkish rule", { brand: "infinix" }, { brandId: 3, brandName: null }],
    ["a plain I that is no İ", { brand: "INFINIX" }, { brandId: null, brandName: "INFINIX" }],
    ["a new brand, trimmed", { brand: "  Nokia " }, { brandId: null, brandName: "Nokia" }],
    ["the model trimmed", { model: "  iPhone 13 Pro " }, { model: "iPhone 13 Pro" }],
    ["an empty colour", { color: "" }, { color: null }],
    ["a colour of blanks, untrimmed", { color: "  " }, { color: "  " }],
    ["the battery of an Apple", { battery: "87" }, { batteryHealth: 87 }],
    ["a typed battery dropped for Samsung", { brand: "Samsung", battery: "87" }, { batteryHealth: null }],
    ["a contact phone with the country code", { contactPhone: "+90 500 000 00 00" }, { contactPhone: "05000000000" }],
    ["a contact phone of blanks", { contactPhone: "   " }, { contactPhone: null }],
    ["a typed seller", { contact: "  Ayşe K " }, { contactId: null, contactName: "Ayşe K" }],
    [
      "a chosen seller",
      { contact: "Ali Veli", contactId: 9, contactPhone: "05321234567" },
      { contactId: 9, contactName: "Ali Veli", contactPhone: "05321234567" },
    ],
    ["the price 1.500,50", { price: "1.500,50" }, { price: 150050 }],
    ["POS", { paymentMethod: "pos" }, { paymentMethod: "pos", paymentLabel: "POS" }],
    ["transfer", { paymentMethod: "transfer" }, { paymentMethod: "transfer", paymentLabel: "Havale" }],
    ["mixed", { paymentMethod: "mixed" }, { paymentMethod: "mixed", paymentLabel: "Karma" }],
    ["the IMEI 333", { imei: "333" }, { imei: "333" }],
    ["an import", { region: "import" }, { region: "import" }],
  ])("maps %s", (_name, overrides, expected) => {
    expect(build(overrides)).toMatchObject(expected);
  });

  it("sends every check of the profile in order, true only when ticked", () => {
    expect(build({}).checks).toEqual([
      { key: "face_id_ok", value: false },
      { key: "true_tone_ok", value: false },
      { key: "icloud_signed_out", value: false },
      { key: "find_my_off", value: false },
      { key: "original_screen", value: false },
      { key: "original_battery", value: false },
      { key: "esim_ok", value: false },
    ]);
    expect(build({ brand: "Samsung", ticks: { knox_ok: true, face_id_ok: true } }).checks).toEqual([
      { key: "amoled_clean", value: false },
      { key: "knox_ok", value: true },
    ]);
    expect(build({ brand: "Nokia", ticks: { knox_ok: true } }).checks).toEqual([]);
  });

  it("sends the end date of the warranty from today", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2024, 0, 31, 15, 0));
    // 31 September does not exist: 20 months land on 1 October, then three days.
    expect(build({ warrantyOn: true, warranty: "20.3" }).warrantyUntil).toBe("2025-10-04");
    expect(build({ warrantyOn: true, warranty: "1" }).warrantyUntil).toBe("2024-03-02");
    expect(build({ warrantyOn: false, warranty: "20.3" }).warrantyUntil).toBeNull();
  });
});

describe("prefillFromKnownPhone", () => {
  it("copies what is stored, the brand only from the list", () => {
    const form = prefillFromKnownPhone(complete({ price: "9.000", notes: "kutulu" }), soldPhone, brands);
    expect(form).toMatchObject({
      brand: "Samsung",
      model: "Galaxy S21",
      storage: 256,
      color: "Mavi",
      grade: "Normal",
      region: "import",
      battery: "88",
      tag: "R12",
      price: "9.000",
      notes: "kutulu",
    });
    expect(prefillFromKnownPhone(complete(), soldPhone, []).brand).toBe("Apple");
  });

  it("keeps the typed values where the phone has nothing, an empty text or zero", () => {
    const bare: KnownPhone = {
      ...soldPhone,
      brand_id: null,
      model: "",
      color: null,
      storage_gb: 0,
      cosmetic_grade: null,
      region: null,
      battery_health: 0,
      etiket_numarasi: "",
    };
    const typed = complete({ storage: 64, color: "Siyah", region: "import", battery: "90", tag: "A-1" });
    expect(prefillFromKnownPhone(typed, bare, brands)).toEqual(typed);
  });
});

describe("texts of the dialog", () => {
  it.each([
    [false, "", "Alış kaydedildi"],
    [false, "352099001761481", "Alış kaydedildi (…761481)"],
    [true, "352099001761481", "Yeniden alış kaydedildi — tur #yeni (…761481)"],
    [false, "333", "Alış kaydedildi (…333)"],
  ])("toast of buy-back %s with IMEI %j is %j", (buyBack, imei, title) => {
    expect(purchaseToastTitle(buyBack, imei)).toBe(title);
  });

  it.each([
    ["Nokia", '"Nokia" yeni marka olarak eklenecek'],
    ["x".repeat(40), `"${"x".repeat(40)}" yeni marka olarak eklenecek`],
    ["x".repeat(41), "Marka adı en fazla 40 karakter olabilir."],
    ["𝔸".repeat(20), `"${"𝔸".repeat(20)}" yeni marka olarak eklenecek`],
    ["𝔸".repeat(21), "Marka adı en fazla 40 karakter olabilir."],
  ])("brand hint for %j", (typed, hint) => {
    expect(newBrandHint(typed)).toBe(hint);
  });

  it.each([
    [keepDigits("35 20a99-00", 15), "35209900"],
    [keepDigits("1234567890123456789", 15), "123456789012345"],
    [keepDigits("12a3", 3), "123"],
    [keepDecimal("1.500,50 ₺"), "1.500,50"],
    [keepPhoneChars("+90 (532) 123-45"), "+90 532 12345"],
  ])("input filter gives %j", (got, expected) => {
    expect(got).toBe(expected);
  });

  it.each([
    ["", null],
    ["128", 128],
    ["1a2", 12],
    ["GB", 0],
  ])("storage field %j holds %j", (text, storage) => {
    expect(storageFromInput(text)).toBe(storage);
  });
});
