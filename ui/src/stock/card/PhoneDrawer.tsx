import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { useNavigate } from "react-router";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import {
  ArrowDownToLine,
  ArrowUpFromLine,
  CalendarClock,
  Check,
  Pencil,
  Puzzle,
  Receipt,
  ShieldAlert,
  Tag,
  Undo2,
  X,
  type LucideIcon,
} from "lucide-react";
import { invoke, messageOf } from "../../bridge";
import {
  Button,
  classNames,
  daysLeft,
  EmptyState,
  formatDate,
  formatDateTime,
  formatMoney,
  formatMoneyMasked,
  Input,
  Modal,
  phoneStatusLabels,
  RegionBadge,
  remainingLabel,
  StatusBadge,
  timelineEventLabels,
  useDialogFocus,
  useSingleSave,
  useUiStore,
} from "../../shell";
import { keepDigits } from "../purchase/form";
import { invalidateAfterPurchaseDelete, loadPhoneDetail, loadTimeline, phoneAfterDelete, type PhoneDetail } from "./data";
import { PhoneQualityCard } from "./PhoneQualityCard";
import { PeopleTab } from "./PeopleTab";
import { RoundExpenses } from "./RoundExpenses";
import { ImeiCopyDialog, WhatsAppShareDialog } from "./ShareDialogs";

export const timelineTextColors: Readonly<Record<string, string>> = {
  acquisition: "text-success",
  sale: "text-secondary",
  expense: "text-destructive",
  part: "text-warning",
  warranty_return: "text-warning",
  return: "text-destructive",
  reservation: "text-fg-muted",
};

export const timelineIcons: Readonly<Record<string, LucideIcon>> = {
  acquisition: ArrowDownToLine,
  sale: ArrowUpFromLine,
  expense: Receipt,
  part: Puzzle,
  warranty_return: ShieldAlert,
  return: Undo2,
  reservation: CalendarClock,
};

type Tab = "summary" | "people" | "timeline";
const tabs: readonly [Tab, string][] = [
  ["summary", "Özet"],
  ["people", "Kişiler"],
  ["timeline", "Zaman Çizelgesi"],
];

/** The card's deletion toast: a phone that outlived its purchase went back to its earlier round. */
export function purchaseDeletedTitle(phoneStillThere: boolean): string {
  return phoneStillThere ? "Alış kaydı silindi; telefon önceki turuna döndü." : "Telefon kaydı silindi.";
}

/** The phone card, mounted once in the frame and driven by the store's `phoneDrawerId`. */
export function PhoneDrawer() {
  const phoneId = useUiStore((s) => s.phoneDrawerId);
  // Here rather than in the card, so that the card of another phone, opened over this one, gives
  // the focus back to what had it before the first.
  const panel = useRef<HTMLElement>(null);
  useDialogFocus(phoneId !== null, panel, phoneId);
  // A new key per phone starts the card afresh: first tab, every dialog and edit closed.
  return phoneId === null ? null : <PhoneCard key={phoneId} phoneId={phoneId} panel={panel} />;
}

function PhoneCard({ phoneId, panel }: { phoneId: number; panel: RefObject<HTMLElement | null> }) {
  const closePhoneDrawer = useUiStore((s) => s.closePhoneDrawer);
  const [tab, setTab] = useState<Tab>("summary");
  const [dialog, setDialog] = useState<"share" | "imei" | "delete" | null>(null);
  const detail = useQuery({ queryKey: ["phone-detail", phoneId], queryFn: () => loadPhoneDetail(phoneId) });

  // Bubbling phase: a dialog above the card takes Escape first (in the capturing phase) and keeps it.
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Escape") closePhoneDrawer();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [closePhoneDrawer]);

  const phone = detail.data ?? null;
  const titleId = useId();
  return (
    <div className="fixed inset-0 z-40" data-testid="phone-drawer">
      <div className="absolute inset-0 bg-black/30" data-testid="drawer-backdrop" onClick={() => closePhoneDrawer()} />
      <aside
        ref={panel}
        role="dialog"
        aria-modal="true"
        // Named by the phone's title once it is read; "Telefon kartı" while it is not, or is blank.
        aria-labelledby={phone && phoneTitle(phone) ? titleId : undefined}
        aria-label="Telefon kartı"
        tabIndex={-1}
        className="absolute right-0 top-0 flex h-full w-[440px] flex-col border-l border-border bg-surface shadow-2xl outline-none animate-drawer-in"
      >
        {!phone ? (
          <div className="p-4 text-[13px] text-fg-muted">Yükleniyor…</div>
        ) : (
          <>
            <CardHeader phone={phone} titleId={titleId} onDialog={setDialog} tab={tab} onTab={setTab} />
            <div className="min-h-0 flex-1 overflow-y-auto p-4">
              {tab === "summary" && <SummaryTab phone={phone} />}
              {tab === "people" && <PeopleTab phoneId={phone.id} acquisitionId={phone.current_acquisition_id} />}
              {tab === "timeline" && <TimelineTab phoneId={phone.id} />}
            </div>
            <WhatsAppShareDialog open={dialog === "share"} onClose={() => setDialog(null)} phone={phone} />
            <ImeiCopyDialog open={dialog === "imei"} onClose={() => setDialog(null)} imei1={phone.imei1} imei2={phone.imei2} />
            <DeletePurchaseDialog open={dialog === "delete"} onClose={() => setDialog(null)} phone={phone} />
          </>
        )}
      </aside>
    </div>
  );
}

/** The card's title: brand and model, blank when neither is known. */
function phoneTitle(phone: PhoneDetail): string {
  return [phone.brand_name, phone.model_name].filter(Boolean).join(" ");
}

function MoneyCell({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex-1 rounded-[6px] bg-surface-2 px-2.5 py-1.5">
      <div className="text-[10px] font-semibold uppercase text-fg-muted">{label}</div>
      <div className="font-mono text-[13px] font-semibold">{value}</div>
    </div>
  );
}

interface HeaderProps {
  phone: PhoneDetail;
  titleId: string;
  onDialog(dialog: "share" | "imei" | "delete"): void;
  tab: Tab;
  onTab(tab: Tab): void;
}

function CardHeader({ phone, titleId, onDialog, tab, onTab }: HeaderProps) {
  const navigate = useNavigate();
  const { closePhoneDrawer, toast } = useUiStore.getState();
  const privacy = useUiStore((s) => s.privacyMode);
  const extra = [phone.storage_gb ? `${phone.storage_gb}GB` : "", phone.color ?? ""].filter(Boolean).join(" ");
  const expenses = phone.total_cost === null || phone.purchase_price === null ? null : phone.total_cost - phone.purchase_price;

  const copyImei = (imei: string) => {
    void navigator.clipboard?.writeText(imei).catch(() => {});
    toast({ kind: "info", title: "IMEI kopyalandı" });
  };

  return (
    <div className="border-b border-border px-4 pt-4">
      <div className="flex items-start gap-2">
        <div className="min-w-0 flex-1">
          <div className="text-[16px] font-semibold leading-tight" data-testid="card-title">
            <span id={titleId}>{phoneTitle(phone)}</span>
            {extra && <span className="ml-1.5 text-[13px] font-normal text-fg-muted">{extra}</span>}
          </div>
          <InlineEdit
            kind="imei"
            phone={phone}
            view={
              phone.imei1 ? (
                <button
                  type="button"
                  className="font-mono text-[12px] hover:underline"
                  title="IMEI kopyala"
                  onClick={() => copyImei(phone.imei1!)}
                >
                  {phone.imei1}
                </button>
              ) : (
                <span className="text-[12px] text-fg-muted">IMEI girilmemiş</span>
              )
            }
          />
          <InlineEdit
            kind="tag"
            phone={phone}
            view={
              <span className="flex items-center gap-1 text-[12px]">
                <Tag size={12} className="text-fg-muted" />
                {phone.etiket_numarasi ? (
                  <span className="font-mono">{phone.etiket_numarasi}</span>
                ) : (
                  <span className="text-fg-muted">Etiket yok</span>
                )}
              </span>
            }
          />
        </div>
        <div className="flex shrink-0 items-center gap-1.5">
          {phone.region && <RegionBadge region={phone.region} />}
          <StatusBadge status={phone.status} label={phoneStatusLabels[phone.status]} />
          <Button variant="ghost" size="icon" aria-label="Kapat" onClick={() => closePhoneDrawer()}>
            <X size={16} />
          </Button>
        </div>
      </div>
      <div className="mt-3 flex gap-2" data-testid="money-strip">
        <MoneyCell label="Alış" value={formatMoneyMasked(phone.purchase_price, privacy)} />
        <MoneyCell label="Masraf" value={formatMoneyMasked(expenses, privacy)} />
        <MoneyCell label="Toplam Maliyet" value={formatMoneyMasked(phone.total_cost, privacy)} />
      </div>
      <div className="mt-3 flex gap-1.5">
        <Button variant="outline" size="sm" onClick={() => onDialog("share")}>
          WhatsApp
        </Button>
        <Button variant="outline" size="sm" onClick={() => onDialog("imei")}>
          IMEI
        </Button>
        {phone.status !== "sold" && (
          <Button
            size="sm"
            onClick={() => {
              closePhoneDrawer();
              void navigate("/satislar", { state: { mode: "checkout", phoneId: phone.id } });
            }}
          >
            Sat
          </Button>
        )}
        <Button variant="ghost" size="sm" className="text-destructive" onClick={() => onDialog("delete")}>
          Sil
        </Button>
      </div>
      <div className="mt-3 flex gap-1" role="tablist">
        {tabs.map(([key, label]) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={tab === key}
            onClick={() => onTab(key)}
            className={classNames(
              "rounded-t-[6px] px-3 py-1.5 text-[12px] font-medium",
              tab === key ? "bg-primary/10 text-primary" : "text-fg-muted hover:text-fg",
            )}
          >
            {label}
          </button>
        ))}
      </div>
    </div>
  );
}

interface InlineEditProps {
  kind: "imei" | "tag";
  phone: PhoneDetail;
  view: ReactNode;
}

/** The IMEI or tag line, with its pencil and its one-field edit. */
function InlineEdit({ kind, phone, view }: InlineEditProps) {
  const client = useQueryClient();
  const toast = useUiStore((s) => s.toast);
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState("");
  const { saving, run } = useSingleSave();
  const imei = kind === "imei";

  const open = () => {
    setText((imei ? phone.imei1 : phone.etiket_numarasi) ?? "");
    setEditing(true);
  };

  const save = async () => {
    await run(async () => {
      try {
        if (imei) await invoke("update_phone_imei", { phoneId: phone.id, imei1: text === "" ? null : text });
        else await invoke("update_phone_tag", { phoneId: phone.id, etiketNumarasi: text.trim() === "" ? null : text.trim() });
        await client.invalidateQueries({ queryKey: ["phone-detail", phone.id] });
        await client.invalidateQueries({ queryKey: ["phones"] });
        setEditing(false);
        toast({ kind: "success", title: imei ? "IMEI güncellendi" : "Etiket numarası güncellendi" });
      } catch (reason) {
        toast({ kind: "error", title: `Kaydedilemedi: ${messageOf(reason)}` });
      }
    });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      void save();
    } else if (event.key === "Escape") {
      // Only the edit closes; the card stays open.
      event.stopPropagation();
      setEditing(false);
    }
  };

  if (!editing) {
    return (
      <div className="mt-1 flex items-center gap-1">
        {view}
        <button
          type="button"
          title={imei ? "IMEI'yi düzenle" : "Etiket numarasını düzenle"}
          aria-label={imei ? "IMEI'yi düzenle" : "Etiket numarasını düzenle"}
          className="rounded-[4px] p-0.5 text-fg-muted hover:bg-surface-2 hover:text-fg"
          onClick={open}
        >
          <Pencil size={11} />
        </button>
      </div>
    );
  }
  return (
    <div className="mt-1 flex items-center gap-1">
      <Input
        autoFocus
        className={classNames("h-7 w-48 text-[12px]", imei && "font-mono")}
        placeholder={imei ? "15 haneli IMEI" : "Örn: A-154"}
        inputMode={imei ? "numeric" : undefined}
        value={text}
        onChange={(e) => setText(imei ? keepDigits(e.target.value, 15) : e.target.value)}
        onKeyDown={onKeyDown}
      />
      <Button size="icon" className="h-7 w-7" title="Kaydet" aria-label="Kaydet" disabled={saving} onClick={() => void save()}>
        <Check size={14} />
      </Button>
      <Button variant="ghost" size="icon" className="h-7 w-7" title="Vazgeç" aria-label="Vazgeç" onClick={() => setEditing(false)}>
        <X size={14} />
      </Button>
    </div>
  );
}

function SummaryTab({ phone }: { phone: PhoneDetail }) {
  const left = phone.warranty_until ? daysLeft(phone.warranty_until) : 0;
  const warranty = phone.warranty_until && left > 0 ? `${remainingLabel(left)} · ${formatDate(phone.warranty_until)}` : "Yok";
  const facts: [string, string][] = [
    ["IMEI 2", phone.imei2 || "—"],
    ["Seri No", phone.serial_no || "—"],
    ["Garanti", warranty],
    ["Not", phone.notes || "—"],
  ];
  return (
    <div className="flex flex-col gap-3">
      <PhoneQualityCard phone={phone} />
      <dl className="grid grid-cols-2 gap-x-3 gap-y-1.5 text-[12px]" data-testid="phone-facts">
        {facts.map(([label, value]) => (
          <div key={label} className="flex flex-col">
            <dt className="text-fg-muted">{label}</dt>
            <dd className="font-medium">{value}</dd>
          </div>
        ))}
      </dl>
      {phone.current_acquisition_id !== null && <RoundExpenses acquisitionId={phone.current_acquisition_id} phoneId={phone.id} />}
    </div>
  );
}

function TimelineTab({ phoneId }: { phoneId: number }) {
  const rows = useQuery({ queryKey: ["phone-timeline", phoneId], queryFn: () => loadTimeline(phoneId) }).data ?? [];
  if (rows.length === 0) return <EmptyState icon={CalendarClock} title="Henüz hareket yok" />;
  return (
    <ol className="relative ml-3 border-l border-border" data-testid="timeline">
      {rows.map((row, index) => {
        const Icon = timelineIcons[row.event_type] ?? CalendarClock;
        return (
          <li key={`${row.event_type}-${row.ref_id}-${index}`} className="relative mb-3 pl-5">
            <span
              className={classNames(
                "absolute -left-[11px] top-0 flex h-5 w-5 items-center justify-center rounded-full border border-border bg-surface",
                timelineTextColors[row.event_type] ?? "text-fg-muted",
              )}
            >
              <Icon size={11} />
            </span>
            <div className="flex items-center text-[13px]">
              <span className="font-medium">{timelineEventLabels[row.event_type] ?? row.event_type}</span>
              {row.amount !== null && row.amount !== 0 && <span className="ml-auto font-mono text-[12px]">{formatMoney(row.amount)}</span>}
            </div>
            <div className="text-[11px] text-fg-muted">
              {formatDateTime(row.date)}
              {row.note ? ` · ${row.note}` : ""}
            </div>
          </li>
        );
      })}
    </ol>
  );
}

function DeletePurchaseDialog({ open, onClose, phone }: { open: boolean; onClose: () => void; phone: PhoneDetail }) {
  const client = useQueryClient();
  const { toast, closePhoneDrawer } = useUiStore.getState();
  const { saving: deleting, run } = useSingleSave();

  const confirm = async () => {
    if (phone.current_acquisition_id === null || deleting) return;
    await run(async () => {
      try {
        await invoke("delete_purchase", { acquisitionId: phone.current_acquisition_id });
        // A bought-back phone outlives the deletion, back on its earlier round; say which case it was.
        const remaining = await phoneAfterDelete(phone.id).catch(() => null);
        toast({ kind: "success", title: purchaseDeletedTitle(remaining !== null) });
        await invalidateAfterPurchaseDelete(client);
        onClose();
        closePhoneDrawer();
      } catch (reason) {
        toast({ kind: "error", title: `Silinemedi: ${messageOf(reason)}` });
      }
    });
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Telefonu Sil"
      footer={
        <>
          <Button variant="secondary" disabled={deleting} onClick={onClose}>
            İptal
          </Button>
          <Button variant="destructive" disabled={deleting} onClick={() => void confirm()}>
            {deleting ? "Siliniyor…" : "Kalıcı Olarak Sil"}
          </Button>
        </>
      }
    >
      <p className="text-[13px]">
        Bu telefonu ve bu alış turuna ait tüm masraf kayıtlarını kalıcı olarak silmek istediğinizden emin misiniz? Bu telefona bağlı bir
        satış varsa önce o satışı silmeniz gerekir.
      </p>
      <p className="mt-2 text-[13px] font-medium text-destructive">Dikkat: Bu işlem geri alınamaz!</p>
    </Modal>
  );
}
