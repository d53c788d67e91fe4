import type { ReactNode } from "react";
import { Database, HardDriveDownload, HardDriveUpload, TriangleAlert } from "lucide-react";
import { Button, Modal } from "../shell";
import { ageCriteria, criterionLabels, purgeScopeText, type AgeCriterion, type PurgeKind } from "./dataManagement";
import { useDataManagement } from "./useDataManagement";

const actionButton = "h-8 text-[12px]";

function Card({ children }: { children: ReactNode }) {
  return <section className="rounded-[8px] border border-border bg-surface p-4">{children}</section>;
}

function Heading({ children }: { children: ReactNode }) {
  return <h2 className="mb-1 text-[12px] font-semibold uppercase text-fg-muted">{children}</h2>;
}

/** The red box of both confirmations, led by "UYARI:". */
function WarningBox({ children }: { children: ReactNode }) {
  return (
    <div className="mt-3 rounded-[6px] border border-destructive/40 bg-destructive/10 p-3 text-[12px] text-destructive">
      <div className="font-semibold">UYARI:</div>
      <div>{children}</div>
    </div>
  );
}

interface ConfirmFooterProps {
  onCancel: () => void;
  onConfirm: () => void;
  confirmLabel: string;
  confirmDisabled?: boolean;
}

/** "İptal" and the destructive confirming button of both confirmations. */
function ConfirmFooter({ onCancel, onConfirm, confirmLabel, confirmDisabled = false }: ConfirmFooterProps) {
  return (
    <>
      <Button variant="secondary" onClick={onCancel}>
        İptal
      </Button>
      <Button variant="destructive" className="min-w-[100px]" disabled={confirmDisabled} onClick={onConfirm}>
        {confirmLabel}
      </Button>
    </>
  );
}

interface PurgeBlockProps {
  kind: PurgeKind;
  selectId: string;
  title: string;
  explanation: ReactNode;
  buttonLabel: string;
  criterion: AgeCriterion;
  onCriterion: (criterion: AgeCriterion) => void;
  onPurge: () => void;
  busy: boolean;
}

function PurgeBlock(props: PurgeBlockProps) {
  const { kind, selectId, title, explanation, buttonLabel, criterion, onCriterion, onPurge, busy } = props;
  return (
    <Card>
      <Heading>{title}</Heading>
      <p className="text-[12px] text-fg-muted">{explanation}</p>
      <div className="mt-3 flex flex-wrap items-end gap-3">
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          <label htmlFor={selectId} className="text-[11px] font-medium uppercase text-fg-muted">
            Tarih Kriteri
          </label>
          <select
            id={selectId}
            value={criterion}
            onChange={(e) => onCriterion(e.target.value as AgeCriterion)}
            className="h-8 rounded-[6px] border border-border-strong bg-surface px-2 text-[12px] text-fg focus:border-primary focus:outline-2 focus:outline-ring/40"
          >
            {ageCriteria.map((value) => (
              <option key={value} value={value}>
                {criterionLabels[kind][value]}
              </option>
            ))}
          </select>
        </div>
        <Button variant="destructive" className={actionButton} disabled={busy} onClick={onPurge}>
          {buttonLabel}
        </Button>
      </div>
    </Card>
  );
}

/**
 * The data management page ("/veri-yonetimi"): backup, restore (which restarts the application) and
 * the two purges. Every action but the backup is confirmed first.
 */
export function DataManagementPage() {
  const page = useDataManagement();
  const { busy, purge } = page;

  return (
    <div className="h-full overflow-y-auto bg-surface-2/30 p-4">
      <div className="mx-auto flex max-w-[42rem] flex-col gap-4">
        <Card>
          <div className="flex items-center gap-3">
            <Database size={24} className="shrink-0 text-primary" />
            <div>
              <h1 className="text-[14px] font-semibold">Veri Yönetimi</h1>
              <p className="text-[12px] text-fg-muted">
                Sistem performansını artırmak veya dükkan verilerini sıfırlamak için toplu temizlik işlemleri.
              </p>
            </div>
          </div>
        </Card>

        <Card>
          <Heading>Yedekleme</Heading>
          <p className="text-[12px] text-fg-muted">
            Tüm veritabanı (telefonlar, satışlar, masraflar, cariler, ayarlar) tek bir <span className="font-mono">.kivobackup</span>{" "}
            dosyası olarak dışarı aktarılır. Geri yükleme, seçilen yedeği doğruladıktan sonra uygulamayı yeniden başlatır.
          </p>
          <div className="mt-3 flex flex-col gap-2 min-[640px]:flex-row">
            <Button variant="primary" className={actionButton} disabled={busy} onClick={() => void page.backup()}>
              <HardDriveDownload size={14} />
              Yedek Al
            </Button>
            <Button variant="outline" className={actionButton} disabled={busy} onClick={() => void page.chooseRestoreFile()}>
              <HardDriveUpload size={14} />
              Yedekten Geri Yükle
            </Button>
          </div>
        </Card>

        <PurgeBlock
          kind="sales"
          selectId="sales-age-select"
          title="Satış Kayıtlarını Temizle"
          explanation="Sistemdeki satış kayıtlarını, bunlara bağlı kasa hareketlerini, cari hesap ledger kayıtlarını ve garantileri kalıcı olarak siler. Satılan telefonlar sistemde kalır ancak satış geçmişleri silinir."
          buttonLabel="Satışları Temizle"
          criterion={page.salesCriterion}
          onCriterion={page.setSalesCriterion}
          onPurge={() => page.askPurge("sales")}
          busy={busy}
        />

        <PurgeBlock
          kind="purchases"
          selectId="purchases-age-select"
          title="Alış Kayıtlarını Temizle"
          explanation={
            <>
              Sistemdeki alış kayıtlarını kalıcı olarak siler. <strong>Dikkat:</strong> Sadece henüz satışı yapılmamış (stokta, rezerve,
              konsinye vb.) olan alış kayıtları silinir. Satışa bağlanmış olan alışlar atlanır.
            </>
          }
          buttonLabel="Alışları Temizle"
          criterion={page.purchasesCriterion}
          onCriterion={page.setPurchasesCriterion}
          onPurge={() => page.askPurge("purchases")}
          busy={busy}
        />

        <Card>
          <div className="flex items-start gap-2">
            <TriangleAlert size={16} className="mt-0.5 shrink-0 text-warning" />
            <div>
              <div className="font-semibold text-fg">Güvenlik ve Yedekleme Tavsiyesi</div>
              <p className="text-[12px] text-fg-muted">
                Temizleme işlemleri doğrudan SQLite veritabanı üzerinde çalışır ve verileri fiziksel olarak temizler. Herhangi bir temizleme
                işlemi yapmadan önce yedek almanızı öneririz.
              </p>
            </div>
          </div>
        </Card>
      </div>

      <Modal
        open={page.restorePath !== null}
        onClose={page.closeRestoreConfirm}
        title="Yedekten Geri Yükleme Onayı"
        footer={
          <ConfirmFooter
            onCancel={page.closeRestoreConfirm}
            onConfirm={() => void page.confirmRestore()}
            confirmLabel="Geri Yükle ve Yeniden Başlat"
            confirmDisabled={busy}
          />
        }
      >
        <p>
          Seçilen yedek: <span className="break-all font-mono text-[11px]">{page.restorePath}</span>
        </p>
        <WarningBox>
          Mevcut veritabanının yerini bu yedek alacaktır. Yedek alındıktan SONRA girilen tüm kayıtlar kaybolur. Devam etmeden önce güncel
          verinin de yedeğini almanız önerilir.
        </WarningBox>
      </Modal>

      <Modal
        open={page.purgeConfirmOpen}
        onClose={page.closePurgeConfirm}
        title="Veri Silme Onayı"
        footer={
          <ConfirmFooter onCancel={page.closePurgeConfirm} onConfirm={() => void page.confirmPurge()} confirmLabel="Kalıcı Olarak Sil" />
        }
      >
        <p>
          Seçtiğiniz <strong>{purge.kind === "purchases" ? "Alış" : "Satış"}</strong> kayıtlarını kalıcı olarak silmek istediğinizden emin
          misiniz?
        </p>
        <WarningBox>
          {purgeScopeText(purge.days)} Bu işlem geri alınamaz ve tüm ilişkili kasa, cari ve fatura hareketlerini silecektir.
        </WarningBox>
      </Modal>
    </div>
  );
}
