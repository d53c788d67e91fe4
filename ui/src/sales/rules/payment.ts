// How a sale is paid: the four choices of the checkout, and the labels of the stored methods.

export type PaymentChoice = "cash" | "transfer" | "pos" | "credit_card";
export type SalePaymentMethod = "cash" | "transfer" | "pos";

/** The checkout's payment choices in display order, with the label each sends as `paymentLabel`. */
export const salePaymentLabels: readonly { choice: PaymentChoice; label: string }[] = [
  { choice: "cash", label: "Nakit" },
  { choice: "transfer", label: "Havale" },
  { choice: "pos", label: "POS" },
  { choice: "credit_card", label: "Kredi Kartı" },
];

export function paymentChoiceLabel(choice: PaymentChoice): string {
  return salePaymentLabels.find((entry) => entry.choice === choice)!.label;
}

/** The `paymentMethod` a choice is sent as: a credit card goes through the POS terminal. */
export function commandPaymentMethod(choice: PaymentChoice): SalePaymentMethod {
  return choice === "credit_card" ? "pos" : choice;
}

/** A card payment always takes the full price at once. */
export function isCardChoice(choice: PaymentChoice): boolean {
  return commandPaymentMethod(choice) === "pos";
}

const storedMethodLabels: Readonly<Record<string, string>> = {
  cash: "Nakit",
  pos: "POS",
  transfer: "Havale",
  credit_card: "Kredi Kartı",
  mixed: "Karma",
  installment: "Taksit",
};

/** The label of a stored sale method, for the list and the receipt; an unknown value as it is. */
export function saleMethodLabel(method: string): string {
  return Object.hasOwn(storedMethodLabels, method) ? storedMethodLabels[method] : method;
}
