import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { Command, defaultFilter } from "cmdk";
import { Moon, Plus, Smartphone } from "lucide-react";
import { Kbd, useDialogFocus } from "../components";
import { formatMoney } from "../money";
import { phoneStatusLabels } from "../labels";
import { palettePages } from "../navItems";
import { typedTextGcTime } from "../queryClient";
import { useUiStore } from "../store";
import { imeiFromTyped, PALETTE_MIN_CHARS, searchPalettePhones, type PalettePhone } from "./paletteSearch";

const QUICK_PURCHASE_VALUE = "hızlı alış yeni telefon al";

/**
 * The list's fuzzy filter, except that digits which found no phone keep "Hızlı Alış": they are most
 * likely a new IMEI, and that entry takes them.
 */
function paletteFilter(value: string, search: string, keywords?: string[]): number {
  if (value === QUICK_PURCHASE_VALUE && imeiFromTyped(search) !== undefined) return 1;
  return defaultFilter(value, search, keywords);
}

const itemClass = "flex h-9 cursor-pointer items-center gap-2.5 rounded-[6px] px-2.5 text-[13px] data-[selected=true]:bg-primary/10";
const groupClass =
  "px-1.5 pb-1 [&_[cmdk-group-heading]]:px-2.5 [&_[cmdk-group-heading]]:pb-1 [&_[cmdk-group-heading]]:pt-2 " +
  "[&_[cmdk-group-heading]]:text-[10px] [&_[cmdk-group-heading]]:font-semibold " +
  "[&_[cmdk-group-heading]]:uppercase [&_[cmdk-group-heading]]:text-fg-muted";

function PhoneEntry({ phone, onPick }: { phone: PalettePhone; onPick: () => void }) {
  const details = [phone.storage_gb ? `${phone.storage_gb}GB` : "", phone.color ?? ""].join(" ").trim();
  return (
    <Command.Item value={`phone-${phone.id}`} onSelect={onPick} className={itemClass}>
      <Smartphone size={15} className="shrink-0 text-fg-muted" />
      <span className="truncate font-medium">{[phone.brand_name, phone.model_name].filter(Boolean).join(" ")}</span>
      {details && <span className="truncate text-fg-muted">{details}</span>}
      {phone.imei1 && <span className="font-mono text-[12px] text-fg-muted">…{phone.imei1.slice(-6)}</span>}
      <span className="ml-auto flex shrink-0 items-center gap-2 text-[12px] text-fg-muted">
        <span>{phoneStatusLabels[phone.status] ?? ""}</span>
        {phone.total_cost !== null && <span className="tabular text-fg">{formatMoney(phone.total_cost)}</span>}
      </span>
    </Command.Item>
  );
}

/** The palette body; mounted only while open, so its search text starts empty every time. */
function PaletteBody() {
  const navigate = useNavigate();
  const theme = useUiStore((s) => s.theme);
  const { setCommandOpen, openPhoneDrawer, openQuickPurchase, setTheme } = useUiStore.getState();
  const [search, setSearch] = useState("");
  const trimmed = search.trim();
  const searching = trimmed.length >= PALETTE_MIN_CHARS;

  const phones = useQuery({
    queryKey: ["palette-phones", search],
    queryFn: () => searchPalettePhones(search),
    enabled: searching,
    gcTime: typedTextGcTime(search),
  });
  const typedImei = imeiFromTyped(search);
  const found = searching && phones.data && phones.data.length > 0 ? phones.data : [];
  // The highlighted entry. The list highlights its first entry on each change of the text, but found
  // phones arrive later and land above it; without this the old highlight stays on "Hızlı Alış" and
  // Enter would start a purchase of a phone the shop already has.
  const [highlight, setHighlight] = useState("");
  const firstFound = found.length > 0 ? `phone-${found[0].id}` : null;
  useEffect(() => {
    if (firstFound !== null) setHighlight(firstFound);
  }, [firstFound, phones.data]);

  const close = () => setCommandOpen(false);
  // A modal dialog like the others: Tab stays in it, and closing gives the focus back to its opener.
  const panel = useRef<HTMLDivElement>(null);
  useDialogFocus(true, panel);

  return (
    <div className="fixed inset-0 z-50" data-testid="command-palette">
      <div className="absolute inset-0 bg-black/50" data-testid="palette-backdrop" onClick={close} />
      <Command
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label="Komut paleti"
        tabIndex={-1}
        label="Komut paleti"
        shouldFilter={found.length === 0}
        filter={paletteFilter}
        value={highlight}
        onValueChange={setHighlight}
        className="absolute left-1/2 top-[14vh] w-[620px] -translate-x-1/2 overflow-hidden rounded-[10px] border border-border bg-surface shadow-2xl outline-none animate-card-in"
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            // Only the palette closes; a phone card underneath stays open.
            event.stopPropagation();
            close();
          }
        }}
      >
        <Command.Input
          autoFocus
          value={search}
          onValueChange={setSearch}
          placeholder="IMEI, model, kişi veya komut yaz…"
          className="h-11 w-full border-b border-border bg-transparent px-4 text-[14px] outline-none placeholder:text-fg-muted"
        />
        <Command.List className="max-h-[50vh] overflow-y-auto py-1">
          <Command.Empty className="px-4 py-6 text-center text-[13px] text-fg-muted">Sonuç yok.</Command.Empty>
          {found.length > 0 && (
            <Command.Group heading="Telefonlar" className={groupClass}>
              {found.map((phone) => (
                <PhoneEntry
                  key={phone.id}
                  phone={phone}
                  onPick={() => {
                    close();
                    openPhoneDrawer(phone.id);
                  }}
                />
              ))}
            </Command.Group>
          )}
          <Command.Group heading="Aksiyonlar" className={groupClass}>
            <Command.Item value={QUICK_PURCHASE_VALUE} onSelect={() => openQuickPurchase(typedImei)} className={itemClass}>
              <Plus size={15} className="text-fg-muted" />
              <span>Hızlı Alış</span>
              <Kbd className="ml-auto">F2</Kbd>
            </Command.Item>
            <Command.Item
              value="tema koyu açık değiştir"
              onSelect={() => {
                setTheme(theme === "dark" ? "light" : "dark");
                close();
              }}
              className={itemClass}
            >
              <Moon size={15} className="text-fg-muted" />
              <span>Temayı değiştir</span>
            </Command.Item>
          </Command.Group>
          <Command.Group heading="Sayfalar" className={groupClass}>
            {palettePages.map(({ path, label, icon: Icon }) => (
              <Command.Item
                key={path}
                value={`sayfa ${label}`}
                onSelect={() => {
                  close();
                  void navigate(path);
                }}
                className={itemClass}
              >
                <Icon size={15} className="text-fg-muted" />
                <span>{label}</span>
              </Command.Item>
            ))}
          </Command.Group>
        </Command.List>
      </Command>
    </div>
  );
}

/** The command palette: phones, actions and pages, drawn while `commandOpen` is true. */
export function CommandPalette() {
  const open = useUiStore((s) => s.commandOpen);
  return open ? <PaletteBody /> : null;
}
