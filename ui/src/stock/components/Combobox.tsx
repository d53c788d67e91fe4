import { useId, useState, type KeyboardEvent } from "react";
import { Plus } from "lucide-react";
import { classNames, Input } from "../../shell";
import { comboboxNormalize, matchComboboxOptions } from "../rules";

export interface ComboboxProps {
  value: string;
  onChange: (value: string) => void;
  options: readonly string[];
  placeholder?: string;
  /** The hint under the input for a typed text that is no option (a new brand, a length limit). */
  newHint?: (typed: string) => string;
  autoFocus?: boolean;
  id?: string;
  "aria-label"?: string;
}

/**
 * A text input that suggests options. Enter with Ctrl or Cmd held is left to the surrounding form,
 * so a form can save on Ctrl+Enter while the list is open.
 */
export function Combobox({ value, onChange, options, placeholder, newHint, autoFocus, id, ...aria }: ComboboxProps) {
  const listId = useId();
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const { items, showHint } = matchComboboxOptions(options, value);
  const shown = open && items.length > 0;
  const wanted = comboboxNormalize(value);

  const choose = (option: string) => {
    onChange(option);
    setOpen(false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setOpen(true);
      setHighlight((h) => Math.min(h + 1, items.length - 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setHighlight((h) => Math.max(h - 1, 0));
    } else if (event.key === "Enter") {
      if (!open || event.ctrlKey || event.metaKey) return;
      const option = items[highlight];
      if (option === undefined) return;
      event.preventDefault();
      choose(option);
    } else if (event.key === "Escape" && open) {
      event.stopPropagation();
      setOpen(false);
    }
  };

  return (
    <div className="relative">
      <Input
        id={id}
        aria-label={aria["aria-label"]}
        role="combobox"
        aria-expanded={shown}
        aria-controls={listId}
        aria-autocomplete="list"
        autoComplete="off"
        spellCheck={false}
        autoFocus={autoFocus}
        placeholder={placeholder}
        value={value}
        onChange={(e) => {
          onChange(e.target.value);
          setOpen(true);
          setHighlight(0);
        }}
        onFocus={() => setOpen(true)}
        onClick={() => setOpen(true)}
        onBlur={() => setOpen(false)}
        onKeyDown={onKeyDown}
      />
      {shown && (
        <ul
          id={listId}
          role="listbox"
          className="absolute left-0 right-0 top-full z-20 mt-1 max-h-56 overflow-y-auto rounded-[6px] border border-border-strong bg-surface py-1 shadow-lg"
          onMouseDown={(e) => e.preventDefault()}
        >
          {items.map((option, index) => (
            <li
              key={option}
              role="option"
              aria-selected={index === highlight}
              onMouseEnter={() => setHighlight(index)}
              onClick={(event) => {
                // Inside a <label> the click would go on to activate the input, whose own click
                // opens the list again: cancelling it keeps the chosen option's list shut.
                event.preventDefault();
                choose(option);
              }}
              className={classNames(
                "cursor-pointer px-2.5 py-1 text-[13px]",
                index === highlight && "bg-surface-2",
                comboboxNormalize(option) === wanted && "font-semibold",
              )}
            >
              {option}
            </li>
          ))}
        </ul>
      )}
      {showHint && newHint && (
        <div className="mt-1 flex items-center gap-1 text-[11px] text-fg-muted" data-testid="combobox-hint">
          <Plus size={12} aria-hidden />
          {newHint(value.trim())}
        </div>
      )}
    </div>
  );
}
