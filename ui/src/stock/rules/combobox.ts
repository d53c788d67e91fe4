// Which options the brand combobox lists for a typed value.

/** Trimmed and lower-cased by the Turkish rule ("İ" → "i", "I" → "ı"). */
export function comboboxNormalize(text: string): string {
  return text.trim().toLocaleLowerCase("tr");
}

export interface ComboboxMatch {
  /** The options to list, in their given order. */
  items: string[];
  /** True when some option is the value itself once both are normalised. */
  exact: boolean;
  /** True when a new-entry hint applies: something typed that is no option. */
  showHint: boolean;
}

/** All options for an empty or exactly matching value, else those containing the value. */
export function matchComboboxOptions(options: readonly string[], value: string): ComboboxMatch {
  const wanted = comboboxNormalize(value);
  const exact = wanted !== "" && options.some((o) => comboboxNormalize(o) === wanted);
  const items = wanted === "" || exact ? [...options] : options.filter((o) => comboboxNormalize(o).includes(wanted));
  return { items, exact, showHint: wanted !== "" && !exact };
}
