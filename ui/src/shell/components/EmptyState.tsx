import type { ComponentType } from "react";
import { Button } from "./Button";

export interface EmptyStateProps {
  icon: ComponentType<{ size?: number; strokeWidth?: number; className?: string }>;
  title: string;
  description?: string;
  action?: { label: string; onClick: () => void };
}

/** The placeholder of an empty list. */
export function EmptyState({ icon: Icon, title, description, action }: EmptyStateProps) {
  return (
    <div className="flex flex-col items-center gap-2 py-16 text-center">
      <div className="flex h-12 w-12 items-center justify-center rounded-full bg-surface-2">
        <Icon size={22} strokeWidth={1.5} className="text-fg-muted" />
      </div>
      <div className="text-[14px] font-medium">{title}</div>
      {description && <div className="max-w-96 text-[12px] text-fg-muted">{description}</div>}
      {action && (
        <Button size="sm" className="mt-2" onClick={action.onClick}>
          {action.label}
        </Button>
      )}
    </div>
  );
}
