// The host the settings page names as the update server. It comes from the same build setting as the
// updater's endpoints, so the hint never names a server the application does not ask.

export const DEFAULT_UPDATE_HOST = "guncelleme1.kivozaduva.example";

/**
 * The host to show for a build setting that is either a bare host name or the endpoint list
 * ("https://a/surum/latest.json;https://b/surum/latest.json"): the first endpoint's host. An empty or
 * unreadable setting gives the default host.
 */
export function updateHostFrom(setting: string | undefined): string {
  const first = (setting ?? "").split(";")[0].trim();
  if (first === "") return DEFAULT_UPDATE_HOST;
  if (!first.includes("://")) return first;
  try {
    return new URL(first).hostname || DEFAULT_UPDATE_HOST;
  } catch {
    return DEFAULT_UPDATE_HOST;
  }
}

export const updateHost: string = updateHostFrom(import.meta.env.VITE_UPDATE_HOST);
