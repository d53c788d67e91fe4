// The interface's second global store: the update check and install, for the whole life of the
// interface. One check or one install runs at a time; the start-up check and a manual check cannot
// overlap, the later one is dropped.
import { create, type StoreApi, type UseBoundStore } from "zustand";
import { messageOf } from "../bridge";
import { useUiStore, type ToastInput } from "../shell";
import { checkUpdate, installPendingUpdate, type Progress, type UpdateInfo } from "./updater";

export interface UpdateState {
  info: UpdateInfo | null;
  dialogOpen: boolean;
  /** A check is running. */
  checking: boolean;
  /** A download and install is running (and, after success, until the restart). */
  downloading: boolean;
  progress: Progress;

  /** Checks for a newer version unless a check or an install runs; `silent` shows no toast. */
  checkForUpdates(options?: { silent?: boolean }): Promise<void>;
  /** Installs the offered update unless an install runs; a failure keeps the dialog for a retry. */
  installUpdate(): Promise<void>;
  closeDialog(): void;
}

/** The two operations the store drives, and where its toasts go. */
export interface UpdateStoreDeps {
  checkUpdate: () => Promise<UpdateInfo | null>;
  installPendingUpdate: (report: (progress: Progress) => void) => Promise<void>;
  toast: (toast: ToastInput) => void;
}

export const UP_TO_DATE_MESSAGE = "KIVO ZADUVA güncel — yeni sürüm yok.";
export const CHECK_FAILED_PREFIX = "Güncelleme kontrolü başarısız: ";
export const INSTALL_FAILED_PREFIX = "Güncelleme başarısız: ";
export const READ_ONLY_INSTALL_MESSAGE =
  "Güncelleme kurulamadı: KIVO ZADUVA, Uygulamalar klasöründen çalışmıyor. Uygulamayı Uygulamalar'a sürükleyip oradan açın, sonra tekrar deneyin.";

/** True for the platform's read-only file system error (error number 30), in any letter case. */
export function isReadOnlyFailure(text: string): boolean {
  const lower = text.toLowerCase();
  return lower.includes("read-only file system") || lower.includes("os error 30");
}

/** The toast text for a failed install. */
export function installFailureMessage(text: string): string {
  return isReadOnlyFailure(text) ? READ_ONLY_INSTALL_MESSAGE : INSTALL_FAILED_PREFIX + text;
}

/** Builds an update store over the given operations; the interface uses `useUpdateStore`. */
export function createUpdateStore(deps: UpdateStoreDeps): UseBoundStore<StoreApi<UpdateState>> {
  return create<UpdateState>()((set, get) => ({
    info: null,
    dialogOpen: false,
    checking: false,
    downloading: false,
    progress: null,

    async checkForUpdates(options) {
      const silent = options?.silent ?? false;
      if (get().checking || get().downloading) return;
      set({ checking: true });
      let info: UpdateInfo | null;
      try {
        info = await deps.checkUpdate();
      } catch (reason) {
        set({ checking: false });
        if (!silent) deps.toast({ kind: "error", title: CHECK_FAILED_PREFIX + messageOf(reason) });
        return;
      }
      set({ checking: false, info, dialogOpen: info !== null });
      if (info === null && !silent) deps.toast({ kind: "info", title: UP_TO_DATE_MESSAGE });
    },

    async installUpdate() {
      if (get().downloading) return;
      set({ downloading: true, progress: null });
      try {
        await deps.installPendingUpdate((progress) => set({ progress }));
      } catch (reason) {
        set({ downloading: false, progress: null });
        deps.toast({ kind: "error", title: installFailureMessage(messageOf(reason)) });
      }
    },

    closeDialog() {
      set({ dialogOpen: false, info: null });
    },
  }));
}

export const useUpdateStore = createUpdateStore({
  checkUpdate,
  installPendingUpdate,
  toast: (toast) => useUiStore.getState().toast(toast),
});
