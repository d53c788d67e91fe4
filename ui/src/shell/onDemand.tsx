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
