// The quick purchase's look-ups. The averages are separate sub-selects: one join of purchases and
// sales would multiply each purchase by the sales of its phone and skew both averages.
import { dbSelect, dbSelectOne } from "../../shell";
import brandsSql from "../sql/brands.sql?raw";
import modelSuggestionsSql from "../sql/model-suggestions.sql?raw";
import existingPhoneSql from "../sql/existing-phone.sql?raw";
import modelStatsSql from "../sql/model-stats.sql?raw";
import contactSearchSql from "../sql/contact-search.sql?raw";
import type { BrandRow, KnownPhone } from "./form";

export interface ModelStats {
  buy_avg: number | null;
  sell_avg: number | null;
  n: number;
}

export interface ContactHit {
  id: number;
  type: string;
  full_name: string;
  phone_number: string | null;
}

export const loadBrands = () => dbSelect<BrandRow>(brandsSql);

export const loadModelSuggestions = async () => (await dbSelect<{ model: string }>(modelSuggestionsSql)).map((r) => r.model);

export const findExistingPhone = (imei: string) => dbSelectOne<KnownPhone>(existingPhoneSql, [imei]);

export const loadModelStats = (model: string) => dbSelectOne<ModelStats>(modelStatsSql, [model]);

/** Contacts whose name or number holds the text; "%" and "_" typed by the user stay wildcards. */
export const searchContacts = (text: string) => dbSelect<ContactHit>(contactSearchSql, [`%${text}%`]);
