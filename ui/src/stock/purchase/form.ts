// The quick purchase form as data: what it holds, what follows from it, when it may be saved and the
// record it sends. Kept free of React so every rule can be checked in a table.
import { normalizePhoneNumber, parseMoney, purchasePaymentLabels } from "../../shell";
import {
  brandProfileFor,
  imeiState,
  parseWarrantyDuration,
  warrantyEndDate,
  type BrandProfile,
  type ImeiState,
  type WarrantyDuration,
} from "../rules";

export interface PurchaseForm {
  imei: string;
  tag: string;
  brand: string;
  model: string;
  storage: number | null;
  color: string;
  grade: string | null;
  region: string;
  battery: string;
  notes: string;
  ticks: Readonly<Record<string, boolean>>;
  warrantyOn: boolean;
  warranty: string;
  contact: string;
  contactId: number | null;
  contactPhone: string;
  price: string;
  paymentMethod: string;
}

export interface BrandRow {
  id: number;
  name: string;
}

/** A phone the shop already has under the typed IMEI, with its latest live sale. */
export interface KnownPhone {
  id: number;
  status: string;
  brand_id: number | null;
  model: string | null;
  color: string | null;
  storage_gb: number | null;
  cosmetic_grade: string | null;
  region: string | null;
  battery_health: number | null;
  etiket_numarasi: string | null;
  last_sale_price: number | null;
  last_sale_date: string | null;
}

export interface PurchaseCheck {
  key: string;
  value: boolean;
}

/** The record of save_purchase, its 19 keys in their order. */
export interface PurchaseArgs {
  imei: string | null;
  brandId: number | null;
  brandName: string | null;
  model: string;
  color: string | null;
  storageGb: number | null;
  cosmeticGrade: string;
  batteryHealth: number | null;
  region: string;
  notes: string | null;
  etiketNumarasi: string | null;
  warrantyUntil: string | null;
  checks: PurchaseCheck[];
  contactId: number | null;
  contactName: string | null;
  contactPhone: string | null;
  price: number;
  paymentMethod: string;
  paymentLabel: string;
}

export const BRAND_MAX_LENGTH = 40;

/** Statuses under which the phone is still in the shop, so a new purchase of it is refused. */
export const blockedStatuses: readonly string[] = ["in_stock", "reserved", "consigned"];

export function emptyPurchaseForm(imei: string | null): PurchaseForm {
  return {
    // A scan or the palette may hand over more digits than an IMEI has; the field holds fifteen.
    imei: keepDigits(imei ?? "", 15),
    tag: "",
    brand: "",
    model: "",
    storage: null,
    color: "",
    grade: null,
    region: "domestic",
    battery: "",
    notes: "",
    ticks: {},
    warrantyOn: false,
    warranty: "",
    contact: "",
    contactId: null,
    contactPhone: "",
    price: "",
    paymentMethod: "cash",
  };
}

/** Only the digits of the text, at most `max` of them. */
export function keepDigits(text: string, max = Infinity): string {
  return text.replace(/[^0-9]/g, "").slice(0, max);
}

/** Only digits, "." and ",", as money and warranty fields accept them. */
export function keepDecimal(text: string): string {
  return text.replace(/[^0-9.,]/g, "");
}

/** Only digits, white space and "+", as telephone fields accept them. */
export function keepPhoneChars(text: string): string {
  return text.replace(/[^0-9\s+]/g, "");
}

/** The storage field: emptied is no storage; anything else is its digits as a number (none = 0). */
export function storageFromInput(text: string): number | null {
  if (text === "") return null;
  const digits = keepDigits(text);
  return digits === "" ? 0 : Number(digits);
}

export interface PurchaseDerived {
  imeiState: ImeiState;
  brand: string;
  knownBrand: BrandRow | null;
  profile: BrandProfile;
  battery: number | null;
  batteryValid: boolean;
  warranty: WarrantyDuration | null;
  price: number | null;
  knownPhone: KnownPhone | null;
  blocked: boolean;
}

function trLower(text: string): string {
  return text.toLocaleLowerCase("tr");
}

/** The brand row named like the typed brand, compared trimmed and lower-cased by the Turkish rule. */
export function findKnownBrand(brands: readonly BrandRow[], brandText: string): BrandRow | null {
  const wanted = trLower(brandText.trim());
  if (wanted === "") return null;
  return brands.find((b) => trLower(b.name) === wanted) ?? null;
}

export function derivePurchase(form: PurchaseForm, brands: readonly BrandRow[], knownPhone: KnownPhone | null): PurchaseDerived {
  const brand = form.brand.trim();
  const knownBrand = findKnownBrand(brands, brand);
  const profile = brandProfileFor(knownBrand ? knownBrand.name : brand);
  const battery = profile.showBatteryHealth && form.battery !== "" ? Number(form.battery) : null;
  const batteryValid = battery === null || (Number.isInteger(battery) && battery >= 1 && battery <= 100);
  const state = imeiState(form.imei);
  const known = state === "valid" ? knownPhone : null;
  return {
    imeiState: state,
    brand,
    knownBrand,
    profile,
    battery,
    batteryValid,
    warranty: form.warrantyOn ? parseWarrantyDuration(form.warranty) : null,
    price: parseMoney(form.price),
    knownPhone: known,
    blocked: known !== null && blockedStatuses.includes(known.status),
  };
}

/** Whether the save button is enabled; an incomplete form is never reported, only not saved. */
export function canSavePurchase(form: PurchaseForm, d: PurchaseDerived, saving: boolean): boolean {
  return (
    (d.imeiState === "valid" || d.imeiState === "empty") &&
    d.brand !== "" &&
    d.brand.length <= BRAND_MAX_LENGTH &&
    form.model.trim() !== "" &&
    form.grade !== null &&
    d.batteryValid &&
    (!form.warrantyOn || d.warranty !== null) &&
    d.price !== null &&
    d.price > 0 &&
    !d.blocked &&
    !saving
  );
}

function trimmedOrNull(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === "" ? null : trimmed;
}

/** The save_purchase record. Call only when `canSavePurchase` holds (grade and price are set). */
export function buildPurchaseArgs(form: PurchaseForm, d: PurchaseDerived): PurchaseArgs {
  return {
    imei: form.imei === "" ? null : form.imei,
    brandId: d.knownBrand ? d.knownBrand.id : null,
    brandName: d.knownBrand ? null : d.brand,
    model: form.model.trim(),
    // The colour goes as typed: the command stores it as received.
    color: form.color === "" ? null : form.color,
    storageGb: form.storage,
    cosmeticGrade: form.grade ?? "",
    batteryHealth: d.battery,
    region: form.region,
    notes: trimmedOrNull(form.notes),
    etiketNumarasi: trimmedOrNull(form.tag),
    warrantyUntil: d.warranty ? warrantyEndDate(d.warranty) : null,
    checks: d.profile.checks.map((c) => ({ key: c.key, value: form.ticks[c.key] === true })),
    contactId: form.contactId,
    contactName: trimmedOrNull(form.contact),
    contactPhone: form.contactPhone.trim() === "" ? null : normalizePhoneNumber(form.contactPhone),
    price: d.price ?? 0,
    paymentMethod: form.paymentMethod,
    paymentLabel: purchasePaymentLabels[form.paymentMethod] ?? "",
  };
}

/**
 * The form with what the shop already knows of the phone copied in: each value only when it is
 * stored and not empty or zero, the brand only when the brand list holds its row.
 */
export function prefillFromKnownPhone(form: PurchaseForm, phone: KnownPhone, brands: readonly BrandRow[]): PurchaseForm {
  const next = { ...form };
  const brand = phone.brand_id === null ? undefined : brands.find((b) => b.id === phone.brand_id);
  if (brand && brand.name) next.brand = brand.name;
  if (phone.model) next.model = phone.model;
  if (phone.storage_gb) next.storage = phone.storage_gb;
  if (phone.color) next.color = phone.color;
  if (phone.cosmetic_grade) next.grade = phone.cosmetic_grade;
  if (phone.region) next.region = phone.region;
  if (phone.battery_health) next.battery = String(phone.battery_health);
  if (phone.etiket_numarasi) next.tag = phone.etiket_numarasi;
  return next;
}

/** The success toast's title: which kind of purchase, and the IMEI's last six digits when given. */
export function purchaseToastTitle(buyBack: boolean, imei: string): string {
  const title = buyBack ? "Yeniden alış kaydedildi — tur #yeni" : "Alış kaydedildi";
  return imei === "" ? title : `${title} (…${imei.slice(-6)})`;
}

/** The brand box's hint for a typed name that is no brand of the list. */
export function newBrandHint(typed: string): string {
  return typed.length > BRAND_MAX_LENGTH ? "Marka adı en fazla 40 karakter olabilir." : `"${typed}" yeni marka olarak eklenecek`;
}
