import type { InputHTMLAttributes } from "react";

export interface SetupFieldProps extends InputHTMLAttributes<HTMLInputElement> {
  id: string;
  etiket: string;
  /** Shows a red " *" after the label; only a mark, the form checks for itself. */
  zorunlu?: boolean;
}

/** A labelled text input of the first-run form, in the form's own fixed dark palette. */
export function SetupField({ id, etiket, zorunlu, ...input }: SetupFieldProps) {
  return (
    <div className="flex flex-col gap-1.5">
      <label htmlFor={id} className="text-[12px] text-slate-400">
        {etiket}
        {zorunlu && <span className="text-red-400"> *</span>}
      </label>
      <input
        id={id}
        type="text"
        className="w-full rounded-lg border border-slate-700 bg-slate-900 px-3 py-2.5 text-[14px] text-slate-100 placeholder:text-slate-500 focus:border-sky-400 focus:outline-none"
        {...input}
      />
    </div>
  );
}
