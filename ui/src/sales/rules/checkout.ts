// The checkout's input, kept by the sales page while it is mounted, and the rules over it: how the
// amount paid follows the price, what the fields accept, when a sale may be saved and what it sends.
import { kurusToInput, normalizePhoneNumber, parseMoney } from "../../shell";
import type { SellablePhone } from "../rows";
import { commissionAmount, parseCommission, type CommissionMode } from "./commission";
import { commandPaymentMethod, isCardChoice, paymentChoiceLabel, type PaymentChoice } from "./payment";

export interface CheckoutState {
  search: string;
  phone: SellablePhone | null;
  customerName: string;
  customerPhone: string;
  note: string;
  priceText: string;
  paidText: string;
  /** Set once the user types into the amount paid; the amount then stops following the price. */
  paidEdited: boolean;
  payment: PaymentChoice;
  commissionMode: CommissionMode;
  commissionText: string;
}

export const initialCheckout: CheckoutState = {
  search: "",
  phone: null,
  customerName: "",
  customerPhone: "",
  note: "",
  priceText: "",
  paidText: "",
  paidEdited: false,
  payment: "cash",
  commissionMode: "percent",
  commissionText: "",
};

export type CheckoutAction =
  | { type: "search"; text: string }
  | { type: "pick"; phone: SellablePhone }
  /** Entering with a phone id chooses it: its cost replaces even a typed price and amount paid. */
  | { type: "enterWith"; phone: SellablePhone }
  | { type: "unselect" }
  | { type: "customerName"; text: string }
  | { type: "customerPhone"; text: string }
  | { type: "note"; text: string }
  | { type: "price"; text: string }
  | { type: "paid"; text: string }
  | { type: "payment"; choice: PaymentChoice }
  | { type: "commissionMode"; mode: CommissionMode }
  | { type: "commissionText"; text: string }
  | { type: "reset" };

/** Price, amount paid and commission fields keep digits, "." and "," only. */
export function keepMoneyCharacters(text: string): string {
  return text.replace(/[^0-9.,]/g, "");
}

/** The customer's telephone keeps digits, white space and "+". */
export function keepPhoneCharacters(text: string): string {
  return text.replace(/[^0-9\s+]/g, "");
}

// The amount paid is the price while the user has not typed one, and always for a card.
function followPrice(state: CheckoutState): CheckoutState {
  if (state.paidEdited && !isCardChoice(state.payment)) return state;
  return state.paidText === state.priceText ? state : { ...state, paidText: state.priceText };
}

export function checkoutReducer(state: CheckoutState, action: CheckoutAction): CheckoutState {
  switch (action.type) {
    case "search":
      return { ...state, search: action.text };
    case "pick":
      return followPrice({
        ...state,
        phone: action.phone,
        paidEdited: false,
        priceText: state.priceText === "" ? kurusToInput(action.phone.total_cost) : state.priceText,
      });
    case "enterWith":
      return followPrice({
        ...state,
        phone: action.phone,
        paidEdited: false,
        priceText: kurusToInput(action.phone.total_cost),
      });
    case "unselect":
      return { ...state, phone: null };
    case "customerName":
      return { ...state, customerName: action.text };
    case "customerPhone":
      return { ...state, customerPhone: keepPhoneCharacters(action.text) };
    case "note":
      return { ...state, note: action.text };
    case "price":
      return followPrice({ ...state, priceText: keepMoneyCharacters(action.text) });
    case "paid":
      return followPrice({ ...state, paidText: keepMoneyCharacters(action.text), paidEdited: true });
    case "payment":
      return followPrice({ ...state, payment: action.choice });
    case "commissionMode":
      return { ...state, commissionMode: action.mode };
    case "commissionText":
      return { ...state, commissionText: keepMoneyCharacters(action.text) };
    case "reset":
      return initialCheckout;
  }
}

/** A commission is part of the sale only for the POS choice with something typed. */
function commissionGiven(state: CheckoutState): boolean {
  return state.payment === "pos" && state.commissionText.trim() !== "";
}

export interface CheckoutFigures {
  price: number | null;
  paid: number | null;
  /** "Kalan Alacak": what stays open, when both amounts read. */
  open: number | null;
  /** The preview's commission in kuruş (0 without one). */
  commission: number;
}

export function checkoutFigures(state: CheckoutState): CheckoutFigures {
  const price = parseMoney(state.priceText);
  const paid = parseMoney(state.paidText);
  const commission =
    commissionGiven(state) && price !== null
      ? commissionAmount(state.commissionMode, parseCommission(state.commissionMode, state.commissionText), price)
      : 0;
  return { price, paid, open: price !== null && paid !== null ? Math.max(0, price - paid) : null, commission };
}

/** The first reason the sale cannot be sent, as the toast says it; null when it can. */
export function saveProblem(state: CheckoutState): string | null {
  const { price, paid } = checkoutFigures(state);
  if (!state.phone) return "Lütfen satılacak telefonu seçin.";
  if (price === null || price <= 0) return "Lütfen geçerli bir satış fiyatı girin.";
  if (paid === null || paid <= 0) return "Lütfen geçerli bir alınan ödeme tutarı girin.";
  if (paid > price) return "Alınan ödeme, satış tutarını aşamaz.";
  return null;
}

/** The save button and Enter: a phone, a price above zero, 0 < paid ≤ price, no save running. */
export function canSave(state: CheckoutState, saving: boolean): boolean {
  return !saving && saveProblem(state) === null;
}

/** The record `save_sale` takes under `args`. */
export interface SaleArgs {
  phoneId: number;
  price: number;
  amountPaid: number;
  paymentMethod: string;
  paymentLabel: string;
  customerName: string | null;
  customerPhone: string | null;
  notes: string | null;
  commissionType: CommissionMode | null;
  commissionValue: number | null;
}

function trimmedOrNull(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === "" ? null : trimmed;
}

/** The sale as sent; call it only once `saveProblem` has nothing to say. */
export function buildSaleArgs(state: CheckoutState): SaleArgs {
  const { price, paid } = checkoutFigures(state);
  if (!state.phone || price === null || paid === null) throw new Error("the checkout is not ready to save");
  const withCommission = commissionGiven(state);
  return {
    phoneId: state.phone.id,
    price,
    amountPaid: paid,
    paymentMethod: commandPaymentMethod(state.payment),
    paymentLabel: paymentChoiceLabel(state.payment),
    customerName: trimmedOrNull(state.customerName),
    customerPhone: state.customerPhone.trim() === "" ? null : normalizePhoneNumber(state.customerPhone),
    notes: trimmedOrNull(state.note),
    commissionType: withCommission ? state.commissionMode : null,
    commissionValue: withCommission ? parseCommission(state.commissionMode, state.commissionText) : null,
  };
}
