// The rows the sales pages read through the SQL bridge, as their statements name the columns.

/** A phone the checkout can sell; the one-phone lookup answers the same row. */
export interface SellablePhone {
  id: number;
  label: string;
  imei1: string | null;
  storage_gb: number | null;
  color: string | null;
  cosmetic_grade: string | null;
  region: string | null;
  purchase_price: number;
  total_cost: number;
  warranty_until: string | null;
}

export interface SaleListRow {
  id: number;
  date: string;
  phone_id: number;
  price: number;
  amount_paid: number;
  payment_method: string;
  commission_amount: number;
  imei1: string | null;
  label: string;
  customer_name: string | null;
  net_profit: number | null;
  warranty_months: number | null;
  warranty_type: string | null;
}

export interface WarrantyRow {
  phone_id: number;
  label: string;
  imei1: string | null;
  warranty_until: string;
}

export interface PendingPaymentRow {
  id: number;
  phone_id: number;
  customer_name: string | null;
  customer_phone: string | null;
  label: string;
  price: number;
  amount_paid: number;
  remaining: number;
}
