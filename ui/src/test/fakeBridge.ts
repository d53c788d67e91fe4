// A stand-in for the native window's "ipc" message handler, for tests only. Each call is recorded;
// the answer comes from the test's own function and crosses as JSON text, as the native side's
// does; a thrown value becomes the rejection, as the native side rejects with one message string.
import type { Args } from "../bridge";

export interface BridgeCall {
  cmd: string;
  args: Args;
}

export type Answer = (cmd: string, args: Args) => unknown;

export interface FakeBridge {
  calls: BridgeCall[];
  callsOf(cmd: string): BridgeCall[];
  /** Delivers a payload to a registered channel, as native `emit` would. */
  emit(channelId: number, payload: unknown): void;
  remove(): void;
}

export function installFakeBridge(answer: Answer): FakeBridge {
  const calls: BridgeCall[] = [];
  const channels = new Map<number, (payload: unknown) => void>();
  let nextChannel = 1;
  const ipc = {
    postMessage(message: { cmd: string; args: Args }) {
      calls.push({ cmd: message.cmd, args: message.args });
      return new Promise<string>((resolve, reject) => {
        try {
          Promise.resolve(answer(message.cmd, message.args)).then((value) => resolve(JSON.stringify(value ?? null)), reject);
        } catch (reason) {
          reject(reason);
        }
      });
    },
    channel(callback: (payload: unknown) => void) {
      const id = nextChannel++;
      channels.set(id, callback);
      return id;
    },
    unchannel(id: number) {
      channels.delete(id);
    },
  };
  (window as unknown as { webkit?: unknown }).webkit = { messageHandlers: { ipc } };
  return {
    calls,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
    emit: (id, payload) => channels.get(id)?.(payload),
    remove: () => {
      delete (window as unknown as { webkit?: unknown }).webkit;
    },
  };
}

/** A promise with its resolve and reject exposed, to hold a bridge answer back. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
