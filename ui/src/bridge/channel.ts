import { ipcHandler, NO_BRIDGE_MESSAGE } from "./invoke";

/**
 * A native-to-page event stream. Opening registers the callback with the window's handler and
 * yields the numeric id a command takes as an argument (for example `onEvent`); closing drops it,
 * after which native sends to that id are lost. Throws the bridge message outside the window.
 */
export class Channel<T = unknown> {
  readonly id: number;
  private closed = false;

  constructor(onMessage: (payload: T) => void) {
    const ipc = ipcHandler();
    if (!ipc?.channel) throw NO_BRIDGE_MESSAGE;
    this.id = ipc.channel((payload) => onMessage(payload as T));
  }

  /** Stops delivery. Safe to call more than once. */
  close(): void {
    if (this.closed) return;
    this.closed = true;
    ipcHandler()?.unchannel?.(this.id);
  }
}
