import { CircleCheck, CircleX, Info, X, type LucideIcon } from "lucide-react";
import { useUiStore, type ToastKind } from "../store";

export const toastIcons: Record<ToastKind, { icon: LucideIcon; className: string }> = {
  success: { icon: CircleCheck, className: "text-success" },
  error: { icon: CircleX, className: "text-destructive" },
  info: { icon: Info, className: "text-secondary" },
};

/** The toasts, newest at the bottom right; only the cards themselves take clicks. */
export function Toaster() {
  const toasts = useUiStore((s) => s.toasts);
  const dismiss = useUiStore((s) => s.dismissToast);
  if (toasts.length === 0) return null;
  return (
    <div className="pointer-events-none fixed bottom-8 right-4 z-[60] flex flex-col items-end gap-2">
      {toasts.map((toast) => {
        const { icon: Icon, className } = toastIcons[toast.kind];
        return (
          <div
            key={toast.id}
            role="status"
            data-kind={toast.kind}
            className="pointer-events-auto flex max-w-md items-center gap-2.5 rounded-[8px] border border-border bg-surface px-3 py-2.5 shadow-xl animate-card-in"
          >
            <Icon size={15} className={`shrink-0 ${className}`} />
            <span className="text-[13px]">{toast.title}</span>
            {toast.actions?.map((action) => (
              <button
                key={action.label}
                type="button"
                className="shrink-0 text-[12px] font-medium text-primary hover:underline"
                onClick={() => {
                  action.onClick();
                  dismiss(toast.id);
                }}
              >
                {action.label}
              </button>
            ))}
            <button
              type="button"
              aria-label="Kapat"
              className="shrink-0 rounded p-0.5 text-fg-muted hover:text-fg"
              onClick={() => dismiss(toast.id)}
            >
              <X size={14} />
            </button>
          </div>
        );
      })}
    </div>
  );
}
