import { Button, Modal } from "../shell";
import { useUpdateStore } from "./updateStore";

/** The offered update's dialog; drawn only while an update is known, and not closable mid-install. */
export function UpdateDialog() {
  const info = useUpdateStore((s) => s.info);
  const dialogOpen = useUpdateStore((s) => s.dialogOpen);
  const downloading = useUpdateStore((s) => s.downloading);
  const progress = useUpdateStore((s) => s.progress);
  const closeDialog = useUpdateStore((s) => s.closeDialog);
  const installUpdate = useUpdateStore((s) => s.installUpdate);

  if (info === null) return null;

  const requestClose = () => {
    if (!downloading) closeDialog();
  };
  const installLabel = !downloading ? "Şimdi Güncelle" : progress === null ? "İndiriliyor…" : `İndiriliyor… %${progress}`;

  return (
    <Modal
      open={dialogOpen}
      onClose={requestClose}
      title="Yeni sürüm bulundu"
      width={480}
      footer={
        <>
          <Button variant="ghost" size="sm" disabled={downloading} onClick={closeDialog}>
            Daha Sonra
          </Button>
          <Button variant="primary" size="sm" disabled={downloading} onClick={() => void installUpdate()}>
            {installLabel}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <p className="text-[14px]">
          Yeni bir KIVO ZADUVA sürümü yayınlandı. Güncelleme sırasında verileriniz (telefonlar, satışlar, kasa, ayarlar) korunur.
        </p>
        <dl className="grid grid-cols-2 gap-4 text-[13px]">
          <div>
            <dt className="text-[11px] uppercase text-fg-muted">Mevcut Sürüm</dt>
            <dd className="font-medium">{info.currentVersion}</dd>
          </div>
          <div>
            <dt className="text-[11px] uppercase text-fg-muted">Yeni Sürüm</dt>
            <dd className="font-medium">{info.version}</dd>
          </div>
        </dl>
        {info.notes ? (
          <div className="flex flex-col gap-1">
            <div className="text-[11px] uppercase text-fg-muted">Sürüm Notları</div>
            <pre
              data-testid="release-notes"
              className="max-h-40 overflow-y-auto whitespace-pre-wrap break-words rounded-[6px] bg-bg p-2 font-sans text-[12px] text-fg-muted"
            >
              {info.notes}
            </pre>
          </div>
        ) : null}
        {downloading ? (
          <div className="h-1.5 w-full overflow-hidden rounded-full bg-surface-2">
            <div
              data-testid="update-progress"
              className="h-full bg-primary transition-[width] duration-200"
              style={{ width: `${progress ?? 35}%` }}
            />
          </div>
        ) : null}
      </div>
    </Modal>
  );
}
