import { useEffect, useState } from "react";
import { appVersion } from "../bridge";

/** The application's version text, asked once on mount; null while it loads and after a failure. */
export function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    appVersion().then(
      (v) => live && setVersion(v),
      () => live && setVersion(null),
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}
