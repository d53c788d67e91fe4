// The data management page's operations over the native commands and the file dialogs, and the
// texts that depend on the user's choices.
import { dialogOpen, dialogSave, invoke, type DialogFilter } from "../bridge";
import { getDb } from "../shell";

export type PurgeKind = "sales" | "purchases";
export type AgeCriterion = "all" | "30" | "90" | "180";

export const ageCriteria: readonly AgeCriterion[] = ["all", "30", "90", "180"];

/** The option texts of the two age selects. */
export const criterionLabels: Record<PurgeKind, Record<AgeCriterion, string>> = {
  sales: {
    all: "Tüm Satış Kayıtlarını Sil (Sıfırla)",
    "30": "30 Günden Eski Kayıtları Sil",
    "90": "90 Günden Eski Kayıtları Sil",
    "180": "180 Günden Eski Kayıtları Sil",
  },
  purchases: {
    all: "Tüm Satışı Olmayan Alışları Sil",
    "30": "30 Günden Eski Satışı Olmayan Alışları Sil",
    "90": "90 Günden Eski Satışı Olmayan Alışları Sil",
    "180": "180 Günden Eski Satışı Olmayan Alışları Sil",
  },
};

export const BACKUP_FILTERS: DialogFilter[] = [{ name: "KIVO ZADUVA Yedek", extensions: ["kivobackup"] }];

/** How long the success toast of a restore shows before the application restarts. */
export const RESTART_DELAY_MS = 800;

const twoDigits = (n: number) => String(n).padStart(2, "0");

/** The suggested backup file name for the local day of `now`: "KIVO-YEDEK-DD-MM-YYYY.kivobackup". */
export function backupFileName(now: Date): string {
  const date = `${twoDigits(now.getDate())}-${twoDigits(now.getMonth() + 1)}-${String(now.getFullYear()).padStart(4, "0")}`;
  return `KIVO-YEDEK-${date}.kivobackup`;
}

/**
 * Asks where to save a backup and writes it there. Resolves with the chosen path, or null when the
 * user cancels. The database is loaded first, so a backup taken before any page has opened it
 * still finds the main pool on the native side.
 */
export async function runBackup(now: Date = new Date()): Promise<string | null> {
  const target = await dialogSave({
    title: "Verilerimi Yedekle",
    defaultPath: backupFileName(now),
    filters: BACKUP_FILTERS,
  });
  if (target === null) return null;
  await getDb();
  await invoke("backup_database", { targetPath: target });
  return target;
}

/** Asks for one backup file to restore; null when the user cancels. */
export async function pickBackupFile(): Promise<string | null> {
  const picked = await dialogOpen({ title: "Yedekten Geri Yükle", multiple: false, filters: BACKUP_FILTERS });
  if (Array.isArray(picked)) return picked[0] ?? null;
  return picked;
}

/** Validates the backup at `sourcePath` and stages it for the next start. */
export async function restoreDatabase(sourcePath: string): Promise<void> {
  await invoke("restore_database", { sourcePath });
}

/** Purges every sale, or every purchase without a sale, older than the given days when given. */
export function purgeRecords(kind: PurgeKind, olderThanDays: number | null): Promise<number> {
  return invoke<number>("purge_records", { kind, olderThanDays });
}

/** The day count a criterion sends: none for "all", else the value read as a decimal number. */
export function olderThanDaysOf(criterion: AgeCriterion): number | null {
  return criterion === "all" ? null : Number.parseInt(criterion, 10);
}

/** What the purge confirmation's warning says will go. */
export function purgeScopeText(days: number | null): string {
  return days === null ? "Sistemdeki tüm kayıtlar silinecektir." : `Son ${days} gün dışındaki tüm kayıtlar silinecektir.`;
}

/** The info toast after a purge of `count` records. */
export function purgeCountMessage(count: number, kind: PurgeKind): string {
  return `${count} adet ${kind === "sales" ? "satış" : "alış"} kaydı kalıcı olarak silindi.`;
}
