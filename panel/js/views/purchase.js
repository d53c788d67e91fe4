// Alış: a phone bought into stock.
import { get, post } from "../api.js";
import { checkPurchase, GRADES, REGIONS } from "../checks.js";
import { el, field, formWith, inputEl, methodSelect, optionalInput, selectEl, setTitle, skeletons, toast } from "../dom.js";

export async function viewPurchase(view) {
  setTitle("Alış", "Telefon satın al");
  view.replaceChildren(skeletons(3));
  const brands = (await get("/brands")) || [];
  const brand = selectEl("brand", [["", "Marka seçin"], ...brands.map((b) => [String(b.id), b.name])], "");
  brand.required = true;
  const inputs = {
    model: inputEl({ placeholder: "iPhone 13 Pro", required: true, autocomplete: "off" }),
    price: inputEl({ inputmode: "decimal", placeholder: "0", required: true, autocomplete: "off" }),
    imei: optionalInput({ inputmode: "numeric" }),
    storageGb: inputEl({ inputmode: "numeric", placeholder: "128", autocomplete: "off" }),
    color: optionalInput(),
    batteryHealth: optionalInput({ inputmode: "numeric" }),
    etiketNumarasi: inputEl({ placeholder: "A-154", autocomplete: "off" }),
    contactName: optionalInput(),
    contactPhone: optionalInput({ type: "tel" }),
    notes: optionalInput(),
  };
  const method = methodSelect();
  const grade = selectEl(
    "grade",
    GRADES.map((g) => [g, g]),
    GRADES[0],
  );
  const region = selectEl("region", REGIONS, REGIONS[0][0]);
  const fields = [
    field("Marka", brand),
    field("Model", inputs.model),
    field("Alış fiyatı (₺)", inputs.price),
    field("Ödeme yöntemi", method),
    field("IMEI", inputs.imei),
    field("Hafıza (GB)", inputs.storageGb),
    field("Renk", inputs.color),
    field("Kozmetik durum", grade),
    field("Pil sağlığı (%)", inputs.batteryHealth),
    field("Bölge", region),
    field("Etiket numarası", inputs.etiketNumarasi),
    field("Kimden alındı", inputs.contactName),
    field("Satıcı telefonu", inputs.contactPhone),
    field("Not", inputs.notes),
  ];
  const form = formWith(el("div"), fields, "Alışı kaydet", "Kaydediliyor…", async (fail) => {
    const values = { brandId: brand.value, method: method.value, cosmeticGrade: grade.value, region: region.value };
    for (const [key, input] of Object.entries(inputs)) values[key] = input.value;
    const checked = checkPurchase(values);
    if (checked.error) return fail(checked.error);
    await post("/purchases", checked.args);
    toast("Alış kaydedildi.");
    location.hash = "#/telefonlar";
  });
  view.replaceChildren(form);
}
