import { describe, expect, it } from "vitest";
import { classNames } from "./classNames";

describe("classNames", () => {
  it.each([
    [["a", false, null, undefined, "", "b"], "a b"],
    [["h-8", "h-9"], "h-9"],
    [["bg-primary", "bg-surface"], "bg-surface"],
    [["bg-surface-2", "bg-destructive/12"], "bg-destructive/12"],
    [["text-fg", "text-fg-muted"], "text-fg-muted"],
    // A size and a colour are different properties and both stay.
    [["text-[13px]", "text-fg"], "text-[13px] text-fg"],
    [["text-fg", "text-sm"], "text-fg text-sm"],
    [["border-border-strong", "border-primary"], "border-primary"],
    [["px-3", "px-2.5"], "px-2.5"],
    [["hover:bg-primary-hover", "hover:bg-border"], "hover:bg-border"],
    [["rounded-[6px] font-medium", { "font-semibold": true, hidden: false }], "rounded-[6px] font-semibold"],
  ])("%j → %s", (parts, joined) => {
    expect(classNames(...(parts as Parameters<typeof classNames>))).toBe(joined);
  });
});
