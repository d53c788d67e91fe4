import { useQuery } from "@tanstack/react-query";
import { typedTextGcTime } from "../../shell";
import { derivePurchase, type BrandRow, type KnownPhone, type PurchaseForm } from "./form";
import {
  findExistingPhone,
  loadBrands,
  loadModelStats,
  loadModelSuggestions,
  searchContacts,
  type ContactHit,
  type ModelStats,
} from "./lookups";

/** What the quick purchase reads from the shop while it is filled in. */
export interface PurchaseLookups {
  brands: readonly BrandRow[];
  modelSuggestions: readonly string[];
  /** The row read for the typed IMEI as delivered, null when the shop has no such phone. */
  existingPhone: KnownPhone | null | undefined;
  /** The shop's phone under the IMEI, only while the IMEI is a valid one. */
  knownPhone: KnownPhone | null;
  /** The model's past purchases, only when there is one. */
  modelStats: ModelStats | null;
  contacts: readonly ContactHit[];
}

// One empty list for every render before the brands arrive, so that a hook that depends on the
// brands does not see a new list each time.
const noBrands: readonly BrandRow[] = [];

/**
 * The five look-ups of the quick purchase. Each typed text (IMEI, model, contact) is a key of its
 * own, kept in the cache only briefly; the contact search waits for two characters and stops once a
 * contact is chosen.
 */
export function usePurchaseLookups(form: PurchaseForm): PurchaseLookups {
  const brands = useQuery({ queryKey: ["brands"], queryFn: loadBrands });
  const suggestions = useQuery({ queryKey: ["model-suggestions"], queryFn: loadModelSuggestions });
  const brandList = brands.data ?? noBrands;
  const imeiValid = derivePurchase(form, brandList, null).imeiState === "valid";
  const existing = useQuery({
    queryKey: ["existing-phone", form.imei],
    queryFn: () => findExistingPhone(form.imei),
    enabled: imeiValid,
    gcTime: typedTextGcTime(form.imei),
  });
  const model = form.model.trim();
  const stats = useQuery({
    queryKey: ["model-stats", model],
    queryFn: () => loadModelStats(model),
    enabled: model !== "",
    gcTime: typedTextGcTime(model),
  });
  const contactText = form.contact.trim();
  const contacts = useQuery({
    queryKey: ["contact-search", contactText],
    queryFn: () => searchContacts(contactText),
    enabled: contactText.length >= 2 && form.contactId === null,
    gcTime: typedTextGcTime(contactText),
  });

  return {
    brands: brandList,
    modelSuggestions: suggestions.data ?? [],
    existingPhone: existing.data,
    knownPhone: imeiValid ? (existing.data ?? null) : null,
    modelStats: stats.data && stats.data.n > 0 ? stats.data : null,
    contacts: contacts.data ?? [],
  };
}
