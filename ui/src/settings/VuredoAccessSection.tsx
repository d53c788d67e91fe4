import { useCallback, useEffect, useRef, useState } from "react";
import { Copy, FileText, Plus, Power, RefreshCw, TriangleAlert } from "lucide-react";
import { messageOf } from "../bridge";
import { Badge, Button, getDb, Input, Modal, openDataFolder, useSingleSave, useUiStore } from "../shell";
import {
  countdownText,
  deviceDetail,
  portDigits,
  portOf,
  serverCancelPairing,
  serverListDevices,
  serverNewPairing,
  serverRegenerateCertificate,
  serverRevokeDevice,
  serverStart,
  serverStatus,
  serverStop,
  type PairedDevice,
  type PairingInvite,
  type ServerStatus,
} from "./vuredoAccess";

const TITLE = "Mobil Erişim";

function copyText(text: string): void {
  // The toast does not wait for the write, and a refused write has nothing to tell the user.
  navigator.clipboard?.writeText(text).catch(() => {});
}

/** The pairing dialog: the QR picture the native side drew, the PIN and its countdown. */
function PairingDialog({ invite, secondsLeft, onClose }: { invite: PairingInvite | null; secondsLeft: number; onClose: () => void }) {
  return (
    <Modal open={invite !== null} onClose={onClose} title="Telefonu eşleştir" width={460}>
      {invite && (
        <div className="flex flex-col items-center gap-3 text-center">
          {/* The SVG is made natively from the QR modules and two fixed colours only. */}
          <div
            data-testid="pairing-qr"
            className="rounded-[10px] bg-white p-2 [&>svg]:block"
            dangerouslySetInnerHTML={{ __html: invite.qrSvg }}
          />
          <p className="text-[13px]">
            KIVO ZADUVA uygulamasını telefonda açın, <b>Ayarlar → Bilgisayara bağlan</b> deyip bu kodu okutun.
          </p>
          <div className="text-[11px] text-fg-muted">Elle girmek için PIN</div>
          <div data-testid="pairing-pin" className="font-mono text-[32px] font-semibold tracking-[0.35em]">
            {invite.pin}
          </div>
          <div data-testid="pairing-countdown" className="text-[12px] text-fg-muted">
            {countdownText(secondsLeft) + " içinde geçersiz olacak"}
          </div>
        </div>
      )}
    </Modal>
  );
}

function RenewDialog({
  open,
  deviceCount,
  onCancel,
  onConfirm,
}: {
  open: boolean;
  deviceCount: number;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <Modal
      open={open}
      onClose={onCancel}
      title="Sertifikayı yenile"
      width={440}
      footer={
        <>
          <Button variant="ghost" size="sm" onClick={onCancel}>
            Vazgeç
          </Button>
          <Button variant="destructive" size="sm" onClick={onConfirm}>
            Yine de yenile
          </Button>
        </>
      }
    >
      <div className="flex gap-3">
        <TriangleAlert size={22} className="shrink-0 text-destructive" aria-hidden />
        <div>
          <p className="text-[13px]">{`Eşleşmiş ${deviceCount} cihazın tamamı bağlantısını kaybeder.`}</p>
          <p className="mt-2 text-[12px] text-fg-muted">
            Telefonlar kayıtlı sertifika parmak izini doğrulayamayacağı için bağlanamaz; her birini yeniden eşleştirmeniz gerekir. Bunu
            yalnızca sertifika dosyalarının başkasının eline geçtiğinden şüpheleniyorsanız yapın.
          </p>
        </div>
      </div>
    </Modal>
  );
}

function DeviceList({ devices, onRevoke }: { devices: PairedDevice[]; onRevoke: (device: PairedDevice) => void }) {
  return (
    <div className="mt-4">
      <h3 className="mb-2 text-[13px] font-medium">{`Eşleşmiş cihazlar (${devices.length})`}</h3>
      {devices.length === 0 ? (
        <p className="text-[12px] text-fg-muted">Henüz eşleşmiş cihaz yok.</p>
      ) : (
        <ul aria-label="Eşleşmiş cihazlar" className="divide-y divide-border rounded-[6px] border border-border">
          {devices.map((device) => (
            <li key={device.id} className="flex items-center gap-3 px-3 py-2">
              <div className="min-w-0 flex-1">
                <div className="truncate text-[13px] font-semibold">{device.name}</div>
                <div className="text-[12px] text-fg-muted">{deviceDetail(device)}</div>
              </div>
              <Button
                variant="outline"
                size="sm"
                // The name begins with the text on the button, so that a person who says what they see reaches it.
                aria-label={`Erişimi kes: ${device.name}`}
                onClick={() => onRevoke(device)}
              >
                Erişimi kes
              </Button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function ConnectionBox({ status, onCopy }: { status: ServerStatus; onCopy: (url: string) => void }) {
  return (
    <div className="mt-4 flex flex-col gap-4 rounded-[6px] border border-border bg-bg p-3">
      <div>
        <div className="mb-1 text-[12px] font-medium">Bağlantı adresleri</div>
        {status.urls.length === 0 ? (
          <p className="text-[12px] text-warning">
            Yerel ağ bağlantısı bulunamadı. Bilgisayarın Wi-Fi veya kabloya bağlı olduğundan emin olun.
          </p>
        ) : (
          <ul aria-label="Bağlantı adresleri">
            {status.urls.map((url) => (
              <li key={url} className="flex items-center gap-2">
                <span className="font-mono text-[12px]">{url}</span>
                <Button variant="ghost" size="icon" aria-label="Kopyala" onClick={() => onCopy(url)}>
                  <Copy size={14} />
                </Button>
              </li>
            ))}
          </ul>
        )}
        {status.mdnsHost && (
          <p className="mt-1 text-[12px] text-fg-muted">
            Ağ adı: <span className="font-mono text-fg">{status.mdnsHost}</span>
            {" — modem yeniden başlatılıp IP değişse bile telefon bu adla bulur."}
          </p>
        )}
      </div>
      <div>
        <div className="mb-1 text-[12px] font-medium">Sertifika parmak izi</div>
        <div data-testid="server-fingerprint" className="break-all font-mono text-[11px]">
          {status.fingerprint ?? "—"}
        </div>
        <p className="mt-1 text-[12px] text-fg-muted">
          Telefon eşleşirken bu değeri kaydeder ve sonraki her bağlantıda doğrular. Değişirse bağlantı reddedilir.
        </p>
      </div>
    </div>
  );
}

/**
 * The settings card of the mobile access server: on and off on a port, the addresses to reach it,
 * pairing a phone by QR code or PIN, the paired devices and the certificate renewal. Its data lives
 * here, not in the query cache, and is read again after each change; nothing polls.
 */
export function VuredoAccessSection() {
  const toast = useUiStore((s) => s.toast);
  const [status, setStatus] = useState<ServerStatus | null>(null);
  const [devices, setDevices] = useState<PairedDevice[]>([]);
  const [portText, setPortText] = useState("");
  const [invite, setInvite] = useState<PairingInvite | null>(null);
  const [secondsLeft, setSecondsLeft] = useState(0);
  const [renewConfirmOpen, setRenewConfirmOpen] = useState(false);
  // A second click can land before React has re-rendered the disabled button.
  const { saving: busy, run } = useSingleSave();
  const live = useRef(true);

  const running = status?.running === true;

  const refresh = useCallback(async () => {
    // The server's status needs no database, so a shop database that fails to load never hides a
    // running server. The device list reads that database, which the settings page may be the
    // first to need: it waits for the load.
    const [nextStatus, nextDevices] = await Promise.allSettled([serverStatus(), getDb().then(() => serverListDevices())]);
    if (!live.current) return;
    if (nextStatus.status === "fulfilled") {
      const storedPort = String(nextStatus.value.port);
      setStatus(nextStatus.value);
      setPortText((typed) => (typed === "" ? storedPort : typed));
    }
    if (nextDevices.status === "fulfilled") setDevices(nextDevices.value);
    const failed = [nextStatus, nextDevices].find((read) => read.status === "rejected");
    if (failed) toast({ kind: "error", title: `Durum okunamadı: ${messageOf(failed.reason)}` });
  }, [toast]);

  useEffect(() => {
    live.current = true;
    void refresh();
    return () => {
      live.current = false;
    };
  }, [refresh]);

  // The countdown belongs to one invite: a new invite or none drops the timer.
  useEffect(() => {
    if (!invite) return;
    let left = invite.expiresInSecs;
    const timer = setInterval(() => {
      if (left <= 1) {
        clearInterval(timer);
        setSecondsLeft(0);
        setInvite(null);
        void refresh();
        return;
      }
      left -= 1;
      setSecondsLeft(left);
    }, 1000);
    return () => clearInterval(timer);
  }, [invite, refresh]);

  const toggle = async () => {
    await run(async () => {
      try {
        if (running) {
          await serverStop();
          toast({ kind: "info", title: "Mobil erişim kapatıldı." });
        } else {
          const port = portOf(portText);
          if (port === null) {
            toast({ kind: "error", title: "Port 1024–65535 arasında olmalıdır." });
            return;
          }
          await serverStart(port);
          toast({ kind: "success", title: "Mobil erişim açıldı." });
        }
        await refresh();
      } catch (reason) {
        toast({ kind: "error", title: messageOf(reason) });
      }
    });
  };

  const newDevice = async () => {
    try {
      const next = await serverNewPairing();
      // Set together, so the dialog's first paint already shows this invite's full time.
      setSecondsLeft(next.expiresInSecs);
      setInvite(next);
    } catch (reason) {
      toast({ kind: "error", title: messageOf(reason) });
    }
  };

  const closePairing = async () => {
    setInvite(null);
    // Withdrawing the PIN is best effort: a failure leaves it to expire on its own.
    await serverCancelPairing().catch(() => {});
    await refresh();
  };

  const revoke = async (device: PairedDevice) => {
    try {
      await serverRevokeDevice(device.id);
      toast({ kind: "success", title: `${device.name} erişimi kesildi.` });
      await refresh();
    } catch (reason) {
      toast({ kind: "error", title: messageOf(reason) });
    }
  };

  const renew = async () => {
    setRenewConfirmOpen(false);
    await run(async () => {
      try {
        await serverRegenerateCertificate();
        toast({ kind: "success", title: "Yeni sertifika üretildi. Tüm cihazları yeniden eşleştirin." });
        await refresh();
      } catch (reason) {
        toast({ kind: "error", title: messageOf(reason) });
      }
    });
  };

  const copyAddress = (url: string) => {
    copyText(url);
    toast({ kind: "info", title: "Adres kopyalandı" });
  };

  return (
    <section aria-label={TITLE} className="rounded-[8px] border border-border bg-surface p-4">
      <div className="flex items-start justify-between gap-3">
        <div>
          <h2 className="mb-1 text-[12px] font-semibold uppercase text-fg-muted">{TITLE}</h2>
          <p className="text-[12px] text-fg-muted">
            Telefonunuzdan aynı yerel ağ üzerinden bu bilgisayardaki verilere bağlanın. Kapalıyken uygulama hiçbir ağ bağlantısı dinlemez.
          </p>
        </div>
        <Badge variant={running ? "success" : "neutral"} data-testid="server-badge">
          {running ? "Açık" : "Kapalı"}
        </Badge>
      </div>

      <div className="mt-3 flex flex-wrap items-end gap-2">
        <div className="flex flex-col gap-1">
          <label htmlFor="kivo-port" className="text-[11px] uppercase text-fg-muted">
            Port
          </label>
          <Input
            id="kivo-port"
            inputMode="numeric"
            className="w-28"
            value={portText}
            disabled={running}
            onChange={(e) => setPortText(portDigits(e.target.value))}
          />
        </div>
        <Button variant={running ? "outline" : "primary"} disabled={busy} onClick={() => void toggle()}>
          <Power size={14} />
          {running ? "Kapat" : "Aç"}
        </Button>
        {running && (
          <Button variant="primary" onClick={() => void newDevice()}>
            <Plus size={14} />
            Yeni cihaz ekle
          </Button>
        )}
      </div>

      {running && status && <ConnectionBox status={status} onCopy={copyAddress} />}

      <DeviceList devices={devices} onRevoke={(device) => void revoke(device)} />

      <div className="mt-4 flex flex-wrap gap-2 border-t border-border pt-3">
        <Button variant="outline" size="sm" onClick={() => void openDataFolder("logs").catch(() => {})}>
          <FileText size={14} />
          Log klasörünü aç
        </Button>
        <Button variant="outline" size="sm" disabled={busy} onClick={() => setRenewConfirmOpen(true)}>
          <RefreshCw size={14} />
          Sertifikayı yenile
        </Button>
      </div>

      <PairingDialog invite={invite} secondsLeft={secondsLeft} onClose={() => void closePairing()} />
      <RenewDialog
        open={renewConfirmOpen}
        deviceCount={devices.length}
        onCancel={() => setRenewConfirmOpen(false)}
        onConfirm={() => void renew()}
      />
    </section>
  );
}
