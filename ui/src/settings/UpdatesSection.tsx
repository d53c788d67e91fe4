import { RefreshCw } from "lucide-react";
import { Button, classNames, useAppVersion } from "../shell";
import { SectionCard } from "./SectionCard";
import { updateHost } from "./updateHost";
import { useUpdateStore } from "./updateStore";

/** The running version and the manual update check; the store refuses a check while one runs. */
export function UpdatesSection() {
  const version = useAppVersion();
  const checking = useUpdateStore((s) => s.checking);
  const checkForUpdates = useUpdateStore((s) => s.checkForUpdates);

  return (
    <SectionCard title="Güncellemeler">
      <div className="flex items-center justify-between gap-3">
        <div className="min-w-0">
          <div className="text-[13px] font-medium">{"Mevcut Sürüm " + (version ?? "…")}</div>
          <div className="text-[12px] text-fg-muted">
            {"Yeni sürümler " + updateHost + " üzerinden denetlenir ve imzası doğrulanarak kurulur."}
          </div>
        </div>
        <Button variant="outline" size="sm" disabled={checking} onClick={() => void checkForUpdates()}>
          <RefreshCw size={14} className={classNames(checking && "animate-spin")} />
          {checking ? "Kontrol ediliyor…" : "Güncellemeleri Kontrol Et"}
        </Button>
      </div>
    </SectionCard>
  );
}
