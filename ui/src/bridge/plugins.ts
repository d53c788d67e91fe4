// Typed wrappers for the shell plug-in commands the interface calls. The argument keys are the ones
// the native plug-ins read; each rejects with the plug-in's own message string.
import { invoke } from "./invoke";

/** A value bound to `$N` (or `?`) by position. */
export type SqlValue = string | number | boolean | null;
/** One row of a select, keyed by column name or alias. */
export type SqlRow = Record<string, unknown>;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** Loads (creating and migrating when needed) the database at `url`; answers its handle path. */
export function sqlLoad(url: string): Promise<string> {
  return invoke<string>("plugin:sql|load", { db: url });
}

/**
 * Runs one select on the database `db` (the handle from `sqlLoad`); answers its rows. A select given
 * a `cancelKey` cancels the one still in flight under that key, which then rejects with
 * "interrupted". The command names the key `lane`.
 */
export function sqlSelect<Row = SqlRow>(db: string, query: string, values: SqlValue[], cancelKey?: string): Promise<Row[]> {
  const args = cancelKey === undefined ? { db, query, values } : { db, query, values, lane: cancelKey };
  return invoke<Row[]>("plugin:sql|select", args);
}

/** Runs one statement by itself, committed on its own. */
export async function sqlExecute(db: string, query: string, values: SqlValue[]): Promise<ExecuteResult> {
  const [rowsAffected, lastInsertId] = await invoke<[number, number]>("plugin:sql|execute", {
    db,
    query,
    values,
  });
  return { rowsAffected, lastInsertId };
}

/** Closes the pool of `db`, or every pool when not given. */
export function sqlClose(db?: string): Promise<boolean> {
  return invoke<boolean>("plugin:sql|close", db === undefined ? {} : { db });
}

/** The application's version text, such as "2.0.6". */
export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** The native open dialog: a path, several paths with `multiple`, or null when cancelled. */
export function dialogOpen(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}

/** The native save dialog: the chosen path, or null when cancelled. */
export function dialogSave(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}

/** Opens a web, mail or telephone address with the system's default application, or `withApp`. */
export async function openerOpenUrl(url: string, withApp?: string): Promise<void> {
  await invoke("plugin:opener|open_url", withApp === undefined ? { url } : { url, with: withApp });
}

/** Restarts the application; the promise never settles when it works. */
export async function processRestart(): Promise<void> {
  await invoke("plugin:process|restart");
}

/** Opens the system print dialog for the page; resolves once the dialog has closed. */
export async function webviewPrint(): Promise<void> {
  await invoke("plugin:webview|print");
}
