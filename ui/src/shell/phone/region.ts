// Region colours: domestic phones in the secondary theme colour, imports in the accent colour.

export type Region = "domestic" | "import";

/** The filled look of the selected button of the region picker. */
export const regionButtonClasses: Readonly<Record<string, string>> = {
  domestic: "bg-secondary text-white shadow-sm",
  import: "bg-accent text-white shadow-sm",
};

/** The 12 % tinted pill of the region badge. */
export const regionBadgeClasses: Readonly<Record<string, string>> = {
  domestic: "bg-secondary/12 text-secondary",
  import: "bg-accent/12 text-accent",
};
