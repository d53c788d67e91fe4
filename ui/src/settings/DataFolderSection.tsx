import { Copy, FileText, Folder } from "lucide-react";
import { Button, openDataFolder, useUiStore } from "../shell";
import { dataFolderPath } from "./folders";
import { SectionCard } from "./SectionCard";
import { useLoadedOnce } from "./useLoadedOnce";

// Resolves once the clipboard holds `text`; a window without clipboard access refuses like a
// failed write.
async function writeToClipboard(text: string): Promise<void> {
  if (!navigator.clipboard) throw new Error("Pano kullanılamıyor");
  await navigator.clipboard.writeText(text);
}

/** Where the database, backups, logs and certificates live, with buttons to open the folders. */
export function DataFolderSection() {
  const path = useLoadedOnce(dataFolderPath)[0] ?? "";
  const toast = useUiStore((s) => s.toast);

  // A folder that cannot be opened says nothing; the refusal is dropped.
  const open = (sub?: "logs") => void openDataFolder(sub).catch(() => {});

  return (
    <SectionCard title="Veri ve Log Konumu">
      <p className="mb-3 text-[12px] text-fg-muted">
        Veritabanı, yedekler, loglar ve sertifikalar tek klasörde tutulur. Program dosyalarından ayrıdır — güncellemeler bu klasöre
        dokunmaz.
      </p>
      <div className="flex items-center gap-2">
        <div
          data-testid="data-folder-path"
          className="min-w-0 flex-1 truncate rounded-[6px] border border-border bg-bg px-2.5 py-1.5 font-mono text-[12px]"
          title={path || undefined}
        >
          {path || "…"}
        </div>
        <Button
          variant="ghost"
          size="icon"
          aria-label="Yolu kopyala"
          disabled={path === ""}
          onClick={() => {
            // The success toast waits for the write: saying "copied" before it is would be a
            // claim nobody checked.
            writeToClipboard(path).then(
              () => toast({ kind: "info", title: "Klasör yolu kopyalandı" }),
              () => toast({ kind: "error", title: "Klasör yolu kopyalanamadı" }),
            );
          }}
        >
          <Copy size={15} />
        </Button>
      </div>
      <div className="mt-3 flex flex-wrap gap-2">
        <Button variant="outline" size="sm" onClick={() => open()}>
          <Folder size={14} />
          Veri klasörünü aç
        </Button>
        <Button variant="outline" size="sm" onClick={() => open("logs")}>
          <FileText size={14} />
          Logları aç
        </Button>
      </div>
    </SectionCard>
  );
}
