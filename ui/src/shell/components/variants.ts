// The looks of the kit's variants, as utility classes over the theme's colour tokens.

export type ButtonVariant = "primary" | "secondary" | "outline" | "ghost" | "destructive" | "accent";
export type ButtonSize = "sm" | "md" | "lg" | "icon";
export type BadgeVariant = "neutral" | "success" | "warning" | "danger" | "info" | "primary";

export const buttonBase =
  "inline-flex items-center justify-center gap-1.5 whitespace-nowrap rounded-[6px] font-medium " +
  "transition-colors duration-150 focus-visible:outline-2 focus-visible:outline-offset-2 " +
  "focus-visible:outline-ring disabled:pointer-events-none disabled:opacity-50";

export const buttonVariants: Record<ButtonVariant, string> = {
  primary: "bg-primary text-on-primary hover:bg-primary-hover",
  secondary: "bg-surface-2 text-fg hover:bg-border",
  outline: "border border-border-strong bg-surface text-fg hover:bg-surface-2",
  ghost: "bg-transparent text-fg-muted hover:bg-surface-2 hover:text-fg",
  destructive: "bg-destructive text-white hover:opacity-90",
  accent: "bg-accent text-white hover:opacity-90",
};

export const buttonSizes: Record<ButtonSize, string> = {
  sm: "h-7 px-2.5 text-[12px]",
  md: "h-8 px-3 text-[13px]",
  lg: "h-9 px-4 text-[14px]",
  icon: "h-8 w-8 p-0",
};

export const badgeVariants: Record<BadgeVariant, string> = {
  neutral: "bg-surface-2 text-fg-muted",
  success: "bg-success/12 text-success",
  warning: "bg-warning/12 text-warning",
  danger: "bg-destructive/12 text-destructive",
  info: "bg-secondary/12 text-secondary",
  primary: "bg-primary/12 text-primary",
};

export const statusBadgeVariants: Readonly<Record<string, BadgeVariant>> = {
  in_stock: "success",
  reserved: "warning",
  sold: "info",
  returned: "danger",
  scrap: "danger",
  consigned: "primary",
};
