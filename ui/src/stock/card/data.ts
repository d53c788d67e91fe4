// What the phone card reads and writes through the SQL bridge, and which cached lists each write
// makes stale.
import type { QueryClient } from "@tanstack/react-query";
import { dbExecute, dbSelect, dbSelectOne } from "../../shell";
import phoneDetailSql from "../sql/phone-detail.sql?raw";
import phoneTimelineSql from "../sql/phone-timeline.sql?raw";
import phoneChecksSql from "../sql/phone-checks.sql?raw";
import personAcquisitionSql from "../sql/person-acquisition.sql?raw";
import personSaleSql from "../sql/person-sale.sql?raw";
import phoneAfterDeleteSql from "../sql/phone-after-delete.sql?raw";
import expensesListSql from "../sql/expenses-list.sql?raw";
import expenseAddSql from "../sql/expense-add.sql?raw";
import expenseChangeSql from "../sql/expense-change.sql?raw";
import expenseDeleteSql from "../sql/expense-delete.sql?raw";

/** Every column of the phone, its brand's name and the money of its current purchase. */
export interface PhoneDetail {
  id: number;
  imei1: string | null;
  imei2: string | null;
  brand_id: number | null;
  brand_name: string | null;
  model_name: string | null;
  color: string | null;
  storage_gb: number | null;
  serial_no: string | null;
  cosmetic_grade: string | null;
  battery_health: number | null;
  status: string;
  region: string | null;
  notes: string | null;
  warranty_until: string | null;
  etiket_numarasi: string | null;
  current_acquisition_id: number | null;
  total_cost: number | null;
  purchase_price: number | null;
}

export interface TimelineRow {
  phone_id: number;
  date: string;
  event_type: string;
  ref_id: number;
  amount: number | null;
  note: string | null;
}

export interface PersonRow {
  id: number;
  contact_name: string | null;
  contact_phone: string | null;
  date: string;
}

export interface ExpenseRow {
  id: number;
  acquisition_id: number;
  category: string;
  amount: number;
  date: string;
}

export const loadPhoneDetail = (id: number) => dbSelectOne<PhoneDetail>(phoneDetailSql, [id]);
export const loadTimeline = (id: number) => dbSelect<TimelineRow>(phoneTimelineSql, [id]);
export const loadTickedChecks = async (id: number) => (await dbSelect<{ check_key: string }>(phoneChecksSql, [id])).map((r) => r.check_key);
export const loadSeller = (acquisitionId: number) => dbSelectOne<PersonRow>(personAcquisitionSql, [acquisitionId]);
export const loadBuyer = (phoneId: number) => dbSelectOne<PersonRow>(personSaleSql, [phoneId]);
/** The phone as it stands after its purchase was deleted: none when it went with its only purchase. */
export const phoneAfterDelete = (id: number) => dbSelectOne<{ id: number; status: string }>(phoneAfterDeleteSql, [id]);

export const loadExpenses = (acquisitionId: number) => dbSelect<ExpenseRow>(expensesListSql, [acquisitionId]);
export const addExpense = (phoneId: number, acquisitionId: number, category: string, amount: number) =>
  dbExecute(expenseAddSql, [phoneId, acquisitionId, category, amount]);
export const changeExpense = (id: number, category: string, amount: number) => dbExecute(expenseChangeSql, [id, category, amount]);
export const deleteExpense = (id: number) => dbExecute(expenseDeleteSql, [id]);

// The till and the dashboard read purchases and expenses under these keys, so every write that
// moves money on a purchase makes them stale too.
const moneyKeys = [["till-entries-raw"], ["dashboard-kpis"]];

/** After an expense is added, changed or deleted: the section, the card, the lists, the money. */
export function invalidateAfterExpense(client: QueryClient, phoneId: number, acquisitionId: number) {
  const keys = [
    ["phone-expenses", acquisitionId],
    ["phone-detail", phoneId],
    ["phones"],
    ["phone-timeline", phoneId],
    ["sale-stock"],
    ...moneyKeys,
  ];
  return Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey })));
}

/**
 * After a purchase is deleted, from the card or from the purchases list: every list that showed it
 * (the purchases list included, or its row would stay and its own delete fail) and the money.
 */
export async function invalidateAfterPurchaseDelete(client: QueryClient) {
  for (const key of ["purchases", "phones", "phone-counts", "sale-stock", "phone-detail"]) {
    await client.invalidateQueries({ queryKey: [key] });
  }
  for (const queryKey of moneyKeys) await client.invalidateQueries({ queryKey });
}
