import { useEffect, useId, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { useDialogFocus } from "./dialogFocus";

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  /** Panel width in px. */
  width?: number;
}

/**
 * The frame of every dialog. While open it takes Escape in the window's capturing phase, before any
 * other handler, and stops it there: the shortcuts and the phone drawer underneath never see it,
 * while other open modals (listeners on the same window) still do. It is a modal dialog named by
 * its title; the focus moves into it when it opens and back to where it was when it closes.
 */
export function Modal({ open, onClose, title, children, footer, width = 560 }: ModalProps) {
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  useDialogFocus(open, panel);

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      closeRef.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open]);

  if (!open) return null;
  return createPortal(
    <div className="fixed inset-0 z-50">
      <div data-testid="modal-backdrop" className="absolute inset-0 bg-black/50" onClick={() => onClose()} />
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className="absolute left-1/2 top-[8vh] flex max-h-[82vh] -translate-x-1/2 flex-col rounded-[10px] border border-border bg-surface shadow-2xl outline-none"
        style={{ width }}
      >
        <div className="flex items-center justify-between gap-3 border-b border-border px-4 py-3">
          <div id={titleId} className="text-[14px] font-semibold">
            {title}
          </div>
          <button
            type="button"
            aria-label="Kapat"
            className="rounded-[6px] p-1 text-fg-muted hover:bg-surface-2 hover:text-fg"
            onClick={() => onClose()}
          >
            <X size={16} />
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto p-4">{children}</div>
        {footer && <div className="flex justify-end gap-2 border-t border-border bg-surface-2/50 px-4 py-3">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}
