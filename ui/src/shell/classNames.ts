import { clsx, type ClassValue } from "clsx";
import { extendTailwindMerge } from "tailwind-merge";

// Our theme's colour names, so that "bg-surface" and "bg-primary" are seen as the same property and
// "text-fg" (a colour) is not mistaken for a font size.
const themeColors = [
  "bg",
  "surface",
  "surface-2",
  "fg",
  "fg-muted",
  "border",
  "border-strong",
  "primary",
  "primary-hover",
  "on-primary",
  "secondary",
  "accent",
  "destructive",
  "success",
  "warning",
  "ring",
  "sidebar",
  "sidebar-fg",
  "sidebar-active",
];

const merge = extendTailwindMerge({ extend: { theme: { color: themeColors } } });

/**
 * Joins class-name parts into one list, dropping false, null, absent and empty parts. Where two
 * utility classes set the same style property, only the later stays, so a caller's class wins.
 */
export function classNames(...parts: ClassValue[]): string {
  return merge(clsx(parts));
}
