// The page's one road to native code. The native window installs a WebKit message handler named
// "ipc"; this module wraps it and publishes nothing of its own.

export type Args = Record<string, unknown>;

/**
 * The handler object the native window installs, with the channel helpers it carries. A reply
 * arrives as one JSON text: the page parses it itself, which costs far less per row than having
 * WebKit convert a value, and keeps the key order the native side wrote.
 */
export interface IpcHandler {
  postMessage(message: { cmd: string; args: Args }): Promise<string>;
  channel?(callback: (payload: unknown) => void): number;
  unchannel?(id: number): void;
}

/** The text every call rejects with when the page runs outside the application window. */
export const NO_BRIDGE_MESSAGE = "Uygulama köprüsü bulunamadı: bu sayfa KIVO ZADUVA penceresi dışında açılmış.";

/** The handler when the page runs inside the application window, else undefined. */
export function ipcHandler(): IpcHandler | undefined {
  const webkit = (window as unknown as { webkit?: { messageHandlers?: { ipc?: IpcHandler } } }).webkit;
  return webkit?.messageHandlers?.ipc;
}

/** Turns whatever a rejection carried into the one message string callers show. */
export function messageOf(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

/**
 * Calls a command by its full name ("save_sale", "plugin:sql|select") with its payload object.
 * Resolves with the reply's JSON value; rejects with exactly one message string, also outside the
 * application window.
 */
export async function invoke<T = unknown>(cmd: string, args: Args = {}): Promise<T> {
  const ipc = ipcHandler();
  if (!ipc) throw NO_BRIDGE_MESSAGE;
  try {
    return JSON.parse(await ipc.postMessage({ cmd, args })) as T;
  } catch (reason) {
    throw messageOf(reason);
  }
}
