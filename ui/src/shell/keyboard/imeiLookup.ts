import { dbSelectOne } from "../db";
import { useUiStore } from "../store";

export const IMEI_LOOKUP_SQL = "SELECT id FROM phones WHERE (imei1 = $1 OR imei2 = $1) AND deleted_at IS NULL";

/**
 * Acts on a scanned IMEI: opens the card of the phone that has it (any status), or says it is not
 * registered and opens the quick purchase with it filled in. A failed lookup does nothing.
 */
export async function lookUpScannedImei(imei: string): Promise<void> {
  let found: { id: number } | null;
  try {
    found = await dbSelectOne<{ id: number }>(IMEI_LOOKUP_SQL, [imei]);
  } catch {
    return;
  }
  const ui = useUiStore.getState();
  if (found) {
    ui.openPhoneDrawer(found.id);
    return;
  }
  ui.toast({ kind: "info", title: `IMEI kayıtlı değil: …${imei.slice(-6)}` });
  ui.openQuickPurchase(imei);
}
