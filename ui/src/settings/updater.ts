// The interface side of self-update over the shell's updater plug-in. The plug-in fetches the
// manifest, downloads the archive, checks its signature and installs it; this module keeps the
// handle of the last offered update and turns the plug-in's download events into a percentage.
import { Channel, invoke, processRestart } from "../bridge";

/** What the interface keeps of an offered update. */
export interface UpdateInfo {
  currentVersion: string;
  version: string;
  /** The release notes, or null when the manifest has none. */
  notes: string | null;
}

/** The updater's answer to a check that found a newer version; `rid` names the native handle. */
export interface UpdateHandle {
  rid: number;
  currentVersion: string;
  version: string;
  body: string | null;
  date: string | null;
}

/** One event of a download-and-install, as the plug-in sends it over the channel. */
export type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** A progress report: a whole percentage, or null while the total size is unknown. */
export type Progress = number | null;

export const NO_PENDING_UPDATE_MESSAGE = "Kontrol edilmiş bir güncelleme yok.";

/**
 * Follows one download's events and answers what each reports: "Started" 0 (or null without a
 * total), "Progress" the received share rounded half up and never above 100 (null without a total),
 * "Finished" 100. Events of other kinds report nothing (undefined).
 */
export function createProgressCounter(): (event: DownloadEvent) => Progress | undefined {
  let total = 0;
  let received = 0;
  return (event) => {
    switch (event.event) {
      case "Started":
        total = Math.max(0, event.data?.contentLength ?? 0);
        received = 0;
        return total > 0 ? 0 : null;
      case "Progress":
        received += event.data.chunkLength;
        if (total <= 0) return null;
        // received × 100 / total rounded half up, in whole numbers so a half is never lost to a
        // binary fraction.
        return Math.min(100, Math.floor((received * 200 + total) / (total * 2)));
      case "Finished":
        return 100;
      default:
        return undefined;
    }
  };
}

/** The updater's check: the handle of a newer version, or null when there is none. */
export async function updaterCheck(): Promise<UpdateHandle | null> {
  const answer = await invoke<UpdateHandle | null>("plugin:updater|check", {});
  return answer ?? null;
}

/** Downloads, verifies and installs the update `rid`, sending its events to the channel `onEvent`. */
export async function updaterDownloadAndInstall(rid: number, onEvent: number): Promise<void> {
  await invoke("plugin:updater|download_and_install", { rid, onEvent });
}

/** Releases a native handle. */
export async function resourcesClose(rid: number): Promise<void> {
  await invoke("plugin:resources|close", { rid });
}

// The handle of the update the last answered check offered. Only installPendingUpdate reads it.
let pendingUpdate: UpdateHandle | null = null;
// The handle a running install uses; a check answering meanwhile must not release it under it.
let installingRid: number | null = null;

function replacePendingUpdate(next: UpdateHandle | null): void {
  const previous = pendingUpdate;
  pendingUpdate = next;
  if (previous && previous.rid !== next?.rid && previous.rid !== installingRid) {
    // The old handle is of no further use; a refusal to release it changes nothing for the user.
    resourcesClose(previous.rid).catch(() => {});
  }
}

/**
 * Asks the updater for a newer version and keeps its handle for the install, or forgets the old one
 * when nothing is offered. Resolves with what the dialog shows, or null; a failure of the check
 * passes to the caller and leaves the kept handle as it was.
 */
export async function checkUpdate(): Promise<UpdateInfo | null> {
  const handle = await updaterCheck();
  replacePendingUpdate(handle);
  if (!handle) return null;
  return { currentVersion: handle.currentVersion, version: handle.version, notes: handle.body ?? null };
}

/**
 * Downloads, verifies and installs the update the last check offered, reporting progress to
 * `report`, then restarts the application (so on success the promise does not settle). Fails with
 * "Kontrol edilmiş bir güncelleme yok." when no update is kept, or with the updater's text; after a
 * failure the update is still kept for another attempt.
 */
export async function installPendingUpdate(report?: (progress: Progress) => void): Promise<void> {
  const update = pendingUpdate;
  if (!update) throw NO_PENDING_UPDATE_MESSAGE;
  const progressOf = createProgressCounter();
  const channel = new Channel<DownloadEvent>((event) => {
    const progress = progressOf(event);
    if (progress !== undefined) report?.(progress);
  });
  installingRid = update.rid;
  try {
    await updaterDownloadAndInstall(update.rid, channel.id);
  } finally {
    installingRid = null;
    channel.close();
  }
  if (pendingUpdate === update) pendingUpdate = null;
  await processRestart();
}
