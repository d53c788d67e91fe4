import { Database, Package } from "lucide-react";
import { Kbd } from "../components";
import { useAppVersion } from "../useAppVersion";

/** The thin bar under every page: the database, the version and the key hints. */
export function StatusBar() {
  const version = useAppVersion();
  return (
    <footer className="flex h-6 shrink-0 items-center gap-3 border-t border-border bg-surface px-3 text-[11px] text-fg-muted">
      <span className="flex items-center gap-1">
        <Database size={12} />
        kivo.db
      </span>
      <span className="flex items-center gap-1">
        <Package size={12} />
        {"v" + (version ?? "…")}
      </span>
      <div className="flex-1" />
      <span data-testid="status-hints" className="hidden items-center gap-1 min-[640px]:flex">
        <Kbd>F2</Kbd> Alış · <Kbd>F4</Kbd> IMEI Ara · <Kbd>Ctrl K</Kbd> Komut
      </span>
    </footer>
  );
}
