import { describe, expect, it } from "vitest";
import { brandProfileFor } from "../rules";
import { buildContactArgs } from "./PeopleTab";
import { purchaseDeletedTitle } from "./PhoneDrawer";
import { expenseAmount } from "./RoundExpenses";
import { buildQualityArgs, canSaveQuality, ticksFromStored, type QualityEdit } from "./quality";
import { shareShowsBattery, whatsAppChatUrl, whatsAppShareText, whatsAppShareUrl, type ShareInput } from "./share";

const iphone: ShareInput = {
  brandName: "Apple",
  modelName: "iPhone 13",
  storageGb: 128,
  cosmeticGrade: "İyi",
  batteryHealth: 88,
  showBattery: true,
  region: "domestic",
  priceKurus: 1450000,
};

describe("whatsAppShareText", () => {
  it.each<[string, Partial<ShareInput>, string[]]>([
    ["every fact", {}, ["Apple iPhone 13", "128 GB", "İyi", "Pil Sağlığı: %88", "Yurt İçi", "Fiyat: ₺14.500"]],
    [
      "no battery line when the profile hides it",
      { showBattery: false },
      ["Apple iPhone 13", "128 GB", "İyi", "Yurt İçi", "Fiyat: ₺14.500"],
    ],
    ["no battery line without a value", { batteryHealth: null }, ["Apple iPhone 13", "128 GB", "İyi", "Yurt İçi", "Fiyat: ₺14.500"]],
    [
      "an import, with kuruş",
      { region: "import", priceKurus: 12345 },
      ["Apple iPhone 13", "128 GB", "İyi", "Pil Sağlığı: %88", "Yurt Dışı", "Fiyat: ₺123,45"],
    ],
    ["no price yet counts as 0", { priceKurus: null }, ["Apple iPhone 13", "128 GB", "İyi", "Pil Sağlığı: %88", "Yurt İçi", "Fiyat: ₺0"]],
    [
      "only the model",
      { brandName: null, storageGb: null, cosmeticGrade: null, region: null, showBattery: false },
      ["iPhone 13", "Fiyat: ₺14.500"],
    ],
    [
      "neither brand nor model",
      { brandName: null, modelName: "", storageGb: null, cosmeticGrade: null, region: null, showBattery: false },
      ["Telefon", "Fiyat: ₺14.500"],
    ],
  ])("%s", (_name, overrides, lines) => {
    expect(whatsAppShareText({ ...iphone, ...overrides })).toBe(lines.join("\n---\n"));
  });

  it("encodes the whole message into the share address, and the number into the chat address", () => {
    const text = whatsAppShareText(iphone);
    const url = new URL(whatsAppShareUrl(text));
    expect(url.searchParams.get("text")).toBe(text);
    expect(url.pathname).toBe("/");
    expect(whatsAppShareUrl("a&b=c\n%")).toContain("text=a%26b%3Dc%0A%25");
    expect(whatsAppChatUrl("905321234567")).toMatch(/\/905321234567$/);
  });

  it.each([
    ["Apple", true],
    ["Samsung", false],
    [null, false],
  ])("tells the battery for the brand %j: %s", (brand, shown) => {
    expect(shareShowsBattery(brand)).toBe(shown);
  });
});

describe("buildQualityArgs", () => {
  const apple = brandProfileFor("Apple");
  const samsung = brandProfileFor("Samsung");
  const edit = (overrides: Partial<QualityEdit> = {}): QualityEdit => ({
    grade: "Normal",
    region: "import",
    battery: "81",
    ticks: {},
    ...overrides,
  });

  it.each<[string, { id: number; battery_health: number | null }, QualityEdit, ReturnType<typeof brandProfileFor>, object]>([
    [
      "the typed battery of an Apple",
      { id: 3, battery_health: 90 },
      edit(),
      apple,
      { phoneId: 3, cosmeticGrade: "Normal", batteryHealth: 81, region: "import", checks: [] },
    ],
    ["an emptied battery clears it", { id: 3, battery_health: 90 }, edit({ battery: "" }), apple, { batteryHealth: null }],
    ["a hidden battery goes back unchanged", { id: 3, battery_health: 77 }, edit({ battery: "" }), samsung, { batteryHealth: 77 }],
    [
      "ticks in profile order",
      { id: 3, battery_health: null },
      edit({ ticks: { esim_ok: true, face_id_ok: true, true_tone_ok: false } }),
      apple,
      { checks: ["face_id_ok", "esim_ok"] },
    ],
    [
      "ticks of another profile are dropped",
      { id: 3, battery_health: null },
      edit({ ticks: { face_id_ok: true, knox_ok: true } }),
      samsung,
      { checks: ["knox_ok"] },
    ],
  ])("%s", (_name, phone, e, profile, expected) => {
    expect(buildQualityArgs(phone, e, profile)).toMatchObject(expected);
  });

  it.each<[string, Partial<QualityEdit>, ReturnType<typeof brandProfileFor>, boolean, boolean]>([
    ["a grade and a valid battery", {}, apple, false, true],
    ["no grade", { grade: null }, apple, false, false],
    ["battery 0", { battery: "0" }, apple, false, false],
    ["battery 101", { battery: "101" }, apple, false, false],
    ["an empty battery", { battery: "" }, apple, false, true],
    ["while saving", {}, apple, true, false],
    ["a hidden battery is not checked", { battery: "0" }, samsung, false, true],
  ])("Kaydet with %s: %s", (_name, overrides, profile, saving, enabled) => {
    expect(canSaveQuality(edit(overrides), profile, saving)).toBe(enabled);
  });

  it("starts an edit from the stored ticks the profile offers", () => {
    expect(ticksFromStored(["knox_ok", "face_id_ok", "esim_ok"], apple)).toEqual({ face_id_ok: true, esim_ok: true });
  });
});

describe("buildContactArgs", () => {
  it.each<[string, string, string, object]>([
    ["trimmed name, normalised number", "  Ayşe Kaya ", "+90 532 123 45 67", { name: "Ayşe Kaya", phone: "05321234567" }],
    ["blanks are nothing", "   ", "  ", { name: null, phone: null }],
    ["a 10-digit number with its leading 5", "Ali", "532 123 45 67", { phone: "05321234567" }],
    ["a long number is cut to 11 digits", "Ali", "0090532123456789", { phone: "00905321234" }],
  ])("%s", (_name, name, phone, expected) => {
    expect(buildContactArgs("acquisition", 12, name, phone)).toMatchObject({ kind: "acquisition", id: 12, ...expected });
  });
});

describe("texts and amounts of the card", () => {
  it.each([
    [true, "Alış kaydı silindi; telefon önceki turuna döndü."],
    [false, "Telefon kaydı silindi."],
  ])("deletion toast when the phone is still there: %s", (still, title) => {
    expect(purchaseDeletedTitle(still)).toBe(title);
  });

  it.each([
    ["1.500", 150000],
    ["1.500,50", 150050],
    ["123,05", 12305],
    ["0", null],
    ["0,00", null],
    ["", null],
    [",", null],
    ["1,2,3", null],
  ])("expense amount %j saves %s", (text, amount) => {
    expect(expenseAmount(text)).toBe(amount);
  });
});
