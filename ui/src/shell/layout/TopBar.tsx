import { useNavigate } from "react-router";
import { Moon, PanelLeft, Plus, Search, Sun } from "lucide-react";
import { Button, Kbd } from "../components";
import { useUiStore } from "../store";
import { TagSearch } from "./TagSearch";

/** The bar above every page: sidebar toggle, palette opener, tag search, purchase, sale and theme. */
export function TopBar() {
  const navigate = useNavigate();
  const theme = useUiStore((s) => s.theme);
  const { toggleSidebar, setCommandOpen, openQuickPurchase, setTheme } = useUiStore.getState();
  return (
    <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border bg-surface px-3">
      <Button variant="ghost" size="icon" aria-label="Kenar çubuğunu daralt" onClick={() => toggleSidebar()}>
        <PanelLeft size={16} />
      </Button>
      <button
        type="button"
        onClick={() => setCommandOpen(true)}
        className="flex h-8 w-80 shrink-0 items-center gap-2 rounded-[6px] border border-border-strong bg-bg px-2.5 text-[13px] text-fg-muted hover:bg-surface-2"
      >
        <Search size={14} />
        <span className="flex-1 text-left">IMEI, model, kişi ara…</span>
        <Kbd>Ctrl K</Kbd>
      </button>
      <TagSearch />
      <div className="flex-1" />
      <Button variant="outline" size="sm" onClick={() => openQuickPurchase()}>
        <Plus size={14} />
        Alış
        <Kbd>F2</Kbd>
      </Button>
      <Button size="sm" onClick={() => void navigate("/satislar", { state: { mode: "checkout" } })}>
        <Plus size={14} />
        Satış
        <Kbd className="border-white/30 bg-white/15 text-on-primary">F3</Kbd>
      </Button>
      <Button
        variant="ghost"
        size="icon"
        aria-label="Tema değiştir"
        data-theme-icon={theme === "dark" ? "sun" : "moon"}
        onClick={() => setTheme(theme === "dark" ? "light" : "dark")}
      >
        {theme === "dark" ? <Sun size={16} /> : <Moon size={16} />}
      </Button>
    </header>
  );
}
