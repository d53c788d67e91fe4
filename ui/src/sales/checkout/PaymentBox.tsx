import { classNames, Field, formatMoney, Input } from "../../shell";
import { commissionModeSigns, type CommissionMode } from "../rules/commission";
import type { CheckoutAction, CheckoutState } from "../rules/checkout";
import { isCardChoice, salePaymentLabels, type PaymentChoice } from "../rules/payment";

export interface PaymentMethodPickerProps {
  value: PaymentChoice;
  onChange: (choice: PaymentChoice) => void;
}

export function PaymentMethodPicker({ value, onChange }: PaymentMethodPickerProps) {
  return (
    <div className="grid grid-cols-4 gap-2" role="group" aria-label="Ödeme Türü">
      {salePaymentLabels.map(({ choice, label }) => (
        <button
          key={choice}
          type="button"
          aria-pressed={choice === value}
          onClick={() => onChange(choice)}
          className={classNames(
            "h-8 rounded-[6px] border text-[12px] font-medium transition-colors",
            choice === value ? "border-primary bg-primary text-on-primary" : "border-border-strong bg-surface hover:bg-surface-2",
          )}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

export interface CommissionInputProps {
  mode: CommissionMode;
  raw: string;
  onMode: (mode: CommissionMode) => void;
  onRaw: (text: string) => void;
}

export function CommissionInput({ mode, raw, onMode, onRaw }: CommissionInputProps) {
  return (
    <div className="flex flex-col gap-1">
      <span className="text-[12px] font-medium text-fg-muted">Banka Komisyonu</span>
      <div className="flex items-center gap-2">
        <div className="flex overflow-hidden rounded-[6px] border border-border-strong" role="group" aria-label="Komisyon türü">
          {(["percent", "fixed"] as const).map((m) => (
            <button
              key={m}
              type="button"
              aria-pressed={m === mode}
              onClick={() => onMode(m)}
              className={classNames(
                "h-8 w-9 text-[13px] font-medium",
                m === mode ? "bg-primary text-on-primary" : "bg-surface hover:bg-surface-2",
              )}
            >
              {commissionModeSigns[m]}
            </button>
          ))}
        </div>
        <Input
          aria-label="Banka Komisyonu"
          value={raw}
          onChange={(e) => onRaw(e.target.value)}
          placeholder={mode === "percent" ? "2.39" : "650"}
          inputMode="decimal"
        />
        <span className="text-[13px] text-fg-muted">{commissionModeSigns[mode]}</span>
      </div>
    </div>
  );
}

export interface PaymentBoxProps {
  state: CheckoutState;
  dispatch: (action: CheckoutAction) => void;
  price: number | null;
  paid: number | null;
  open: number | null;
}

export function PaymentBox({ state, dispatch, price, paid, open }: PaymentBoxProps) {
  const card = isCardChoice(state.payment);
  const tooMuch = price !== null && paid !== null && paid > price;
  return (
    <section className="flex flex-col gap-3 rounded-[8px] border border-border bg-surface p-4">
      <h3 className="text-[13px] font-semibold">Ödeme Bilgileri</h3>
      <Field label="Toplam Satış Tutarı (₺)" hint="Kuruş hesabı için küsuratsız veya virgüllü yazabilirsiniz">
        <Input
          value={state.priceText}
          onChange={(e) => dispatch({ type: "price", text: e.target.value })}
          placeholder="15.000"
          inputMode="decimal"
          className="tabular"
        />
      </Field>
      <Field
        label="Alınan Ödeme (₺)"
        hint={card ? "POS/Kredi Kartı her zaman tam tutarı işler" : "Tutarın tamamı alınmadıysa düşürün — kalan, Bekleyen Ödemeler'e düşer"}
        error={tooMuch ? "Satış tutarını aşamaz" : undefined}
      >
        <Input
          value={state.paidText}
          onChange={(e) => dispatch({ type: "paid", text: e.target.value })}
          placeholder="15.000"
          inputMode="decimal"
          disabled={card}
          className="tabular"
        />
      </Field>
      <div className="flex items-center justify-between rounded-[6px] bg-surface-2 px-3 py-2 text-[13px]">
        <span className="text-fg-muted">Kalan Alacak</span>
        <span
          data-testid="open-amount"
          className={classNames("tabular font-semibold", open === null ? "text-fg-muted" : open > 0 ? "text-destructive" : "text-success")}
        >
          {open === null ? "—" : formatMoney(open)}
        </span>
      </div>
      <div className="flex flex-col gap-1">
        <span className="text-[12px] font-medium text-fg-muted">Ödeme Türü</span>
        <PaymentMethodPicker value={state.payment} onChange={(choice) => dispatch({ type: "payment", choice })} />
      </div>
      {state.payment === "pos" && (
        <CommissionInput
          mode={state.commissionMode}
          raw={state.commissionText}
          onMode={(mode) => dispatch({ type: "commissionMode", mode })}
          onRaw={(text) => dispatch({ type: "commissionText", text })}
        />
      )}
    </section>
  );
}
