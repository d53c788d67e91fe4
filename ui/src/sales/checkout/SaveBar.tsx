import { Button, Kbd } from "../../shell";

export interface SaveBarProps {
  canSave: boolean;
  saving: boolean;
  onSave: () => void;
}

export function SaveBar({ canSave, saving, onSave }: SaveBarProps) {
  return (
    <div className="sticky bottom-0 flex items-center justify-between gap-3 rounded-[8px] border border-border bg-surface px-4 py-3 shadow-sm">
      <div className="text-[12px] text-fg-muted">
        <Kbd>⏎</Kbd>
        {" kaydet · "}
        <Kbd>Esc</Kbd>
        {" iptal · "}
        <Kbd>Ctrl F</Kbd>
        {" ara"}
      </div>
      <Button size="lg" disabled={!canSave} onClick={onSave}>
        {saving ? "Kaydediliyor…" : "Satışı Kaydet"}
      </Button>
    </div>
  );
}
