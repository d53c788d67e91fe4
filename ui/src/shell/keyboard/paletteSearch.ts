import { dbSelect } from "../db";

/** A phone as the palette lists it. */
export interface PalettePhone {
  id: number;
  imei1: string | null;
  brand_name: string | null;
  model_name: string | null;
  storage_gb: number | null;
  color: string | null;
  status: string;
  total_cost: number | null;
}

// One value binds to all four matches. Case folds in ASCII only (SQLite's LIKE), and the user's
// own "%" and "_" act as wildcards.
export const PALETTE_PHONES_SQL = `SELECT p.id, p.imei1, b.name AS brand_name, p.model AS model_name, p.storage_gb, p.color,
       p.status, c.total_cost
  FROM phones p
  LEFT JOIN brands b ON b.id = p.brand_id
  LEFT JOIN v_phone_cost c ON c.acquisition_id = p.current_acquisition_id
 WHERE p.deleted_at IS NULL
   AND (p.imei1 LIKE $1 OR p.imei2 LIKE $1 OR (b.name || ' ' || p.model) LIKE $1 OR p.color LIKE $1)
 ORDER BY p.updated_at DESC, p.id DESC
 LIMIT 8`;

/** The palette searches from two characters on. */
export const PALETTE_MIN_CHARS = 2;

/** Up to eight phones of any status matching the trimmed text, most recently updated first. */
export function searchPalettePhones(text: string): Promise<PalettePhone[]> {
  return dbSelect<PalettePhone>(PALETTE_PHONES_SQL, [`%${text.trim()}%`]);
}

/** The IMEI the quick purchase gets from the typed text: digits only, else none. */
export function imeiFromTyped(text: string): string | undefined {
  return text !== "" && /^\d+$/.test(text) ? text : undefined;
}
