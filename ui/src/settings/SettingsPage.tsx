import { Moon, Sun } from "lucide-react";
import { Button, logoUrl, useAppVersion, useUiStore } from "../shell";
import { DataFolderSection } from "./DataFolderSection";
import { SectionCard } from "./SectionCard";
import { ShopProfileSection } from "./ShopProfileSection";
import { UpdatesSection } from "./UpdatesSection";
import { VuredoAccessSection } from "./VuredoAccessSection";

/** The theme switch; the button names the theme it switches to. */
function AppearanceSection() {
  const theme = useUiStore((s) => s.theme);
  const setTheme = useUiStore((s) => s.setTheme);
  const dark = theme === "dark";
  return (
    <SectionCard title="Görünüm">
      <div className="flex items-center justify-between gap-3">
        <div>
          <div className="text-[13px] font-medium">Tema</div>
          <div className="text-[12px] text-fg-muted">Açık veya koyu görünüm</div>
        </div>
        <Button variant="outline" size="sm" onClick={() => setTheme(dark ? "light" : "dark")}>
          {dark ? <Sun size={14} /> : <Moon size={14} />}
          {dark ? "Açık tema" : "Koyu tema"}
        </Button>
      </div>
    </SectionCard>
  );
}

function AboutSection() {
  const version = useAppVersion();
  return (
    <SectionCard title="Hakkında">
      <div className="flex items-center gap-3">
        <img src={logoUrl} alt="KIVO ZADUVA" draggable={false} className="h-14 w-14 object-contain" />
        <div>
          <div className="text-[14px] font-semibold tracking-widest">KIVO ZADUVA</div>
          <div className="text-[12px] text-fg-muted">Telefon Alım Satım Yönetim Sistemi</div>
          <div className="text-[12px] text-fg-muted">{"Sürüm " + (version ?? "…")}</div>
        </div>
      </div>
    </SectionCard>
  );
}

/**
 * The settings page ("/ayarlar"): one column of cards, each loading its own values once per visit.
 */
export function SettingsPage() {
  return (
    <div className="h-full overflow-y-auto p-4">
      <div className="mx-auto flex max-w-[42rem] flex-col gap-3">
        <AppearanceSection />
        <ShopProfileSection />
        <VuredoAccessSection />
        <DataFolderSection />
        <UpdatesSection />
        <AboutSection />
      </div>
    </div>
  );
}
