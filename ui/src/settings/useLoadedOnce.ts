import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";

/**
 * A value read once when the component mounts: null until `load` answers, and null for good when it
 * fails (the sections that use it show their placeholder then, and no message). The setter lets
 * the component replace the value afterwards, as a save does.
 */
export function useLoadedOnce<T>(load: () => Promise<T>): [T | null, Dispatch<SetStateAction<T | null>>] {
  const [value, setValue] = useState<T | null>(null);
  // Read once per visit: a new `load` identity on a later render must not read again.
  const firstLoad = useRef(load);
  useEffect(() => {
    let live = true;
    firstLoad.current().then(
      (loaded) => live && setValue(loaded),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return [value, setValue];
}
