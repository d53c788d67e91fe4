// What each form checks before it sends, and the record it sends: the server decides everything
// else. Pure: the views and the node tests share it.
import { isValidKurus, toKurus } from "./format.js";

export const DEFAULT_DEVICE_NAME = "Telefonum";

export const PAYMENT_METHODS = [
  ["cash", "Nakit"],
  ["pos", "Kredi kartı"],
  ["transfer", "Havale / EFT"],
];
export const GRADES = ["Sıfır", "Sıfır Gibi", "İyi", "Normal", "Temiz Kullanılmış"];
export const REGIONS = [
  ["domestic", "Türkiye (TR)"],
  ["import", "Global"],
];

function trimmedOrNull(text) {
  const value = String(text ?? "").trim();
  return value === "" ? null : value;
}

function numberOrNull(text) {
  const value = String(text ?? "").trim();
  if (value === "") return null;
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
}

function paymentMethod(key) {
  return PAYMENT_METHODS.find(([method]) => method === key) || PAYMENT_METHODS[0];
}

export function checkPin(pinText, nameText) {
  const pin = String(pinText ?? "").trim();
  const deviceName = String(nameText ?? "").trim() || DEFAULT_DEVICE_NAME;
  if (!/^[0-9]{6}$/.test(pin)) return { error: "PIN 6 haneli olmalıdır." };
  return { pin, deviceName };
}

export function checkSale(form) {
  const price = toKurus(form.price);
  if (!isValidKurus(price) || price <= 0) return { error: "Geçerli bir satış fiyatı girin." };
  let paid = price;
  if (String(form.paid ?? "").trim() !== "") {
    paid = toKurus(form.paid);
    if (!isValidKurus(paid) || paid < 0) return { error: "Alınan tutar geçersiz." };
  }
  if (paid > price) return { error: "Alınan tutar satış fiyatından büyük olamaz." };
  const method = paymentMethod(form.method);
  return {
    args: {
      phoneId: form.phoneId,
      price,
      amountPaid: paid,
      paymentMethod: method[0],
      paymentLabel: method[1],
      customerName: trimmedOrNull(form.customerName),
      // Sent as typed: the server keeps the number the way the seller wrote it.
      customerPhone: trimmedOrNull(form.customerPhone),
      notes: trimmedOrNull(form.notes),
    },
  };
}

export function checkPurchase(form) {
  if (!String(form.brandId ?? "")) return { error: "Marka seçin." };
  const model = String(form.model ?? "").trim();
  if (!model) return { error: "Model girin." };
  const price = toKurus(form.price);
  if (!isValidKurus(price) || price <= 0) return { error: "Geçerli bir alış fiyatı girin." };
  const method = paymentMethod(form.method);
  return {
    args: {
      brandId: Number(form.brandId),
      model,
      imei: trimmedOrNull(form.imei),
      color: trimmedOrNull(form.color),
      storageGb: numberOrNull(form.storageGb),
      cosmeticGrade: form.cosmeticGrade || GRADES[0],
      batteryHealth: numberOrNull(form.batteryHealth),
      region: form.region || REGIONS[0][0],
      notes: trimmedOrNull(form.notes),
      etiketNumarasi: trimmedOrNull(form.etiketNumarasi),
      warrantyUntil: null,
      checks: [],
      contactId: null,
      contactName: trimmedOrNull(form.contactName),
      contactPhone: trimmedOrNull(form.contactPhone),
      price,
      paymentMethod: method[0],
      paymentLabel: method[1],
    },
  };
}

export function checkTillEntry(form) {
  const amount = toKurus(form.amount);
  if (!isValidKurus(amount) || amount <= 0) return { error: "Geçerli bir tutar girin." };
  const category = String(form.category ?? "").trim();
  if (!category) return { error: "Kategori girin." };
  return {
    args: {
      direction: form.direction === "in" ? "in" : "out",
      method: form.method || PAYMENT_METHODS[0][0],
      amount,
      category,
      description: trimmedOrNull(form.description),
    },
  };
}

export function checkPayment(amountText, row) {
  const amount = toKurus(amountText);
  if (!isValidKurus(amount) || amount <= 0) return { error: "Geçerli bir tutar girin." };
  if (amount > Number(row.remaining)) return { error: "Kalan tutardan fazla tahsilat girilemez." };
  return { args: { saleId: row.id, amount } };
}

// Which edits a tag/IMEI form sends, in order: the tag first, so it stays saved when the IMEI is
// refused afterwards.
export function phoneEditRequests(phone, tagText, imeiText) {
  const tag = String(tagText ?? "").trim();
  const imei = String(imeiText ?? "").trim();
  const requests = [];
  if (tag !== (phone.etiket_numarasi || "")) {
    requests.push({ path: "/phones/" + phone.id + "/tag", body: { tag: tag === "" ? null : tag } });
  }
  if (imei !== (phone.imei1 || "")) {
    requests.push({ path: "/phones/" + phone.id + "/imei", body: { imei1: imei === "" ? null : imei } });
  }
  return requests;
}
