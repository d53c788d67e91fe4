import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { messageOf, processRestart } from "../bridge";
import { useSingleSave, useUiStore } from "../shell";
import {
  olderThanDaysOf,
  pickBackupFile,
  purgeCountMessage,
  purgeRecords,
  restoreDatabase,
  runBackup,
  RESTART_DELAY_MS,
  type AgeCriterion,
  type PurgeKind,
} from "./dataManagement";

export interface PurgeRequest {
  kind: PurgeKind | null;
  days: number | null;
}

/**
 * The data management page's state and actions. `busy` lets one backup, restore or purge run at a
 * time; after a successful restore it stays set until the application restarts.
 */
export function useDataManagement() {
  const toast = useUiStore((s) => s.toast);
  const queryClient = useQueryClient();
  // Two clicks in one tick both see the old state; the guard sees the first one's claim.
  const { saving: busy, run, running } = useSingleSave();
  const [salesCriterion, setSalesCriterion] = useState<AgeCriterion>("all");
  const [purchasesCriterion, setPurchasesCriterion] = useState<AgeCriterion>("all");
  const [purge, setPurge] = useState<PurgeRequest>({ kind: null, days: null });
  const [purgeConfirmOpen, setPurgeConfirmOpen] = useState(false);
  const [restorePath, setRestorePath] = useState<string | null>(null);

  async function backup() {
    await run(async () => {
      try {
        const path = await runBackup();
        if (path !== null) toast({ kind: "success", title: "Yedek oluşturuldu: " + path });
      } catch (reason) {
        toast({ kind: "error", title: "Yedekleme başarısız: " + messageOf(reason) });
      }
    });
  }

  async function chooseRestoreFile() {
    if (running()) return;
    try {
      const path = await pickBackupFile();
      if (path !== null) setRestorePath(path);
    } catch (reason) {
      // The restore shows its failures without a prefix; the dialog's is one of them.
      toast({ kind: "error", title: messageOf(reason) });
    }
  }

  /** Restarts after a moment; settles only when the restart fails, so the page stays busy till then. */
  function restartSoon(): Promise<void> {
    // Not tied to the page: the staged copy must be swapped in even if the user navigates away.
    return new Promise((settle) => {
      setTimeout(() => {
        processRestart().catch((reason: unknown) => {
          toast({ kind: "error", title: messageOf(reason) });
          settle();
        });
      }, RESTART_DELAY_MS);
    });
  }

  async function confirmRestore() {
    if (restorePath === null) return;
    await run(async () => {
      try {
        await restoreDatabase(restorePath);
      } catch (reason) {
        toast({ kind: "error", title: messageOf(reason) });
        return;
      } finally {
        setRestorePath(null);
      }
      toast({ kind: "success", title: "Yedek doğrulandı — uygulama yeniden başlatılıyor…" });
      await restartSoon();
    });
  }

  function askPurge(kind: PurgeKind) {
    const criterion = kind === "sales" ? salesCriterion : purchasesCriterion;
    setPurge({ kind, days: olderThanDaysOf(criterion) });
    setPurgeConfirmOpen(true);
  }

  async function confirmPurge() {
    const { kind, days } = purge;
    if (kind === null) return;
    await run(async () => {
      setPurgeConfirmOpen(false);
      try {
        const count = await purgeRecords(kind, days);
        toast({ kind: "success", title: "Veri temizleme başarılı." });
        toast({ kind: "info", title: purgeCountMessage(count, kind) });
        void queryClient.invalidateQueries();
      } catch (reason) {
        toast({ kind: "error", title: "Temizleme işlemi başarısız: " + messageOf(reason) });
      } finally {
        setPurge({ kind: null, days: null });
      }
    });
  }

  return {
    busy,
    salesCriterion,
    setSalesCriterion,
    purchasesCriterion,
    setPurchasesCriterion,
    purge,
    purgeConfirmOpen,
    closePurgeConfirm: () => setPurgeConfirmOpen(false),
    restorePath,
    closeRestoreConfirm: () => setRestorePath(null),
    backup,
    chooseRestoreFile,
    confirmRestore,
    askPurge,
    confirmPurge,
  };
}
