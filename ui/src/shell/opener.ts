import { invoke, openerOpenUrl } from "../bridge";

/**
 * Opens a web, mail or telephone address with the system's default application (or `withApp`);
 * the opener's refusal reaches the caller as the rejection.
 */
export function openUrl(url: string, withApp?: string): Promise<void> {
  return openerOpenUrl(url, withApp);
}

/** Opens the data folder, or its sub-folder "logs" or "certs", in the file manager. No key is sent as null. */
export async function openDataFolder(sub?: "logs" | "certs"): Promise<void> {
  await invoke("open_data_folder", { sub: sub ?? null });
}
