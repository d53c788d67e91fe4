// Some failures are thrown as Error objects by the code between the command and the page; the
// bridge stand-in cannot make one, since every rejection through it arrives as a message string.
// A test file mocks the bridge with `throwingBridge` and names the commands that throw in `thrown`.
import type * as Bridge from "../bridge";

export const thrown = { byCommand: new Map<string, Error>() };

export async function throwingBridge(importOriginal: () => Promise<typeof Bridge>): Promise<typeof Bridge> {
  const real = await importOriginal();
  const invoke: typeof real.invoke = (cmd, args) => {
    const error = thrown.byCommand.get(cmd);
    return error ? Promise.reject(error) : real.invoke(cmd, args);
  };
  return { ...real, invoke };
}
