/// <reference types="vite/client" />

interface ImportMetaEnv {
  /**
   * The update server shown in the settings page's hint: a host name, or the build's list of update
   * endpoint URLs (separated by ";"), of which the first one's host is shown.
   */
  readonly VITE_UPDATE_HOST?: string;
}
