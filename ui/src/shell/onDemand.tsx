import { createElement, useEffect, useState, type ComponentType } from "react";

/**
 * A module's named export as a component that loads its chunk when it is first drawn. Until the
 * chunk is there it draws `Placeholder`, and it draws the export in the render right after the
 * chunk arrives; once loaded, every later mount draws it at once. A failed load is thrown to the
 * nearest error boundary and then forgotten: the next mount (a retry, or a later open of the page)
 * asks for the chunk again, where a lazy component keeps its rejected promise and would fail
 * forever. `load` is told how many loads failed before it, so that a retry can ask for the chunk
 * at an address of its own: the engine keeps a module that threw as it was evaluated under its
 * address, and a second import of that address never settles.
 *
 * It never suspends. React reveals a suspended boundary on a throttled retry, never sooner than
 * 300 ms after its fallback showed, so a suspending chunk made every first open wait that long
 * however fast the chunk came.
 */
export function onDemand<Name extends string, Props extends object>(
  load: (failures: number) => Promise<Record<Name, ComponentType<Props>>>,
  name: Name,
  Placeholder: ComponentType,
): ComponentType<Props> {
  let loaded: ComponentType<Props> | undefined;
  let loading: Promise<ComponentType<Props>> | undefined;
  let failures = 0;
  function OnDemand(props: Props) {
    const [failure, setFailure] = useState<{ reason: unknown }>();
    // Whether this mount has seen the chunk: a chunk that arrives between a render that drew the
    // placeholder and its effect must still bring the export on screen.
    const [arrived, setArrived] = useState(() => loaded !== undefined);
    useEffect(() => {
      if (arrived) return;
      let mounted = true;
      loading ??= load(failures).then(
        (module) => (loaded = module[name]),
        (reason: unknown) => {
          loading = undefined;
          failures += 1;
          throw reason;
        },
      );
      loading.then(
        () => mounted && setArrived(true),
        (reason: unknown) => mounted && setFailure({ reason }),
      );
      return () => {
        mounted = false;
      };
    }, [arrived]);
    if (failure) throw failure.reason;
    return loaded ? createElement(loaded, props) : createElement(Placeholder);
  }
  OnDemand.displayName = name;
  return OnDemand;
}

type ChunkModule<Name extends string, Props> = Record<Name, ComponentType<Props>>;

// The address at which a chunk is asked for after `failures` failed loads. A chunk that threw as it
// was evaluated stays, under its address, a module that threw, and a second import of that address
// never settles in this engine: each retry asks at an address of its own, which the embedded files
// answer as the address without its query.
export function attemptAddress(url: string, failures: number): string {
  return failures === 0 ? url : `${url}${url.includes("?") ? "&" : "?"}deneme=${failures}`;
}

// A window driven over WebDriver (only a test build, started for automation, allows that) lets the
// end-to-end suite name a module to load in place of a chunk, as `window.kivoPageChunks = {key: url}`
// (a page's path, or the name of a part a page loads on demand), so that it can open a page whose
// chunk is missing or throws as it is evaluated. A user's window is never driven and loads its own.
function standInChunk(key: string, failures: number): Promise<Record<string, unknown>> | undefined {
  if (!navigator.webdriver) return undefined;
  const url = (window as { kivoPageChunks?: Record<string, string> }).kivoPageChunks?.[key];
  return url === undefined ? undefined : import(/* @vite-ignore */ attemptAddress(url, failures));
}

// A module's exports out of the chunk that holds it. The bundler may put a module into a chunk
// shared with others, which then exports the module's exports as one object of its own.
function heldModule<Name extends string, Props>(chunk: Record<string, unknown>, name: Name): ChunkModule<Name, Props> {
  if (name in chunk) return chunk as ChunkModule<Name, Props>;
  const held = Object.values(chunk).find((value) => typeof value === "object" && value !== null && name in value);
  return (held ?? chunk) as ChunkModule<Name, Props>;
}

/**
 * The `load` of `onDemand` for the module whose export is `name`: the first load goes through the
 * bundler's own import (`load`), which fetches the chunk's imports beside it; a retry imports the
 * address of the chunk that holds the module (`chunk`, from an `?chunk-url` import) with a query of
 * its own. `key` names the chunk to the driven window's stand-ins.
 */
export function retriedChunk<Name extends string, Props>(
  key: string,
  load: () => Promise<ChunkModule<Name, Props>>,
  chunk: string,
  name: Name,
  importer: (url: string) => Promise<Record<string, unknown>> = (url) => import(/* @vite-ignore */ url),
): (failures: number) => Promise<ChunkModule<Name, Props>> {
  return (failures) => {
    const standIn = standInChunk(key, failures);
    if (standIn) return standIn.then((held) => heldModule<Name, Props>(held, name));
    return failures === 0 ? load() : importer(attemptAddress(chunk, failures)).then((held) => heldModule<Name, Props>(held, name));
  };
}
