// The archive job and the deletion as the page runs them, against a database made by our own
// migrations. An archived month is never recomputed, so a figure written into the wrong column, or a
// deleted month brought back, would stay wrong for good.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type Answer } from "../../test/fakeBridge";
import { SqliteShop } from "../../test/sqliteShop";
import { archiveClosedMonths, deleteArchived, loadArchive } from "./archive";

let shop: SqliteShop;

beforeEach(() => {
  shop = new SqliteShop();
});

afterEach(() => {
  shop.remove();
});

/**
 * March 2024, with every figure of the month different from every other: purchases 155 000
 * (three phones), sales 211 000 (two), expenses 7 000, profit (150 000 − 300 − 107 000) +
 * (61 000 − 50 000) = 53 700, the top brand Apple with 42 700. A purchase in February and a sale
 * in April make two more closed months.
 */
function marchShop() {
  shop.exec(`
    INSERT INTO phones (id, imei1, brand_id, model, cosmetic_grade, region, status) VALUES
      (1, '356938035643809', 1, 'iPhone 13', 'İyi', 'domestic', 'sold'),
      (2, '356938035643817', 2, 'Galaxy A54', 'İyi', 'domestic', 'sold'),
      (3, '356938035643825', 2, 'Galaxy S23', 'İyi', 'domestic', 'in_stock'),
      (4, '356938035643833', 1, 'iPhone 12', 'İyi', 'domestic', 'in_stock'),
      (5, '356938035643841', 3, 'Redmi Note 12', 'İyi', 'domestic', 'sold');
    INSERT INTO acquisitions (id, phone_id, price, payment_method, date) VALUES
      (11, 1, 100000, 'cash', '2024-03-05 10:00:00'),
      (12, 2, 50000, 'cash', '2024-02-10 09:00:00'),
      (13, 3, 30000, 'cash', '2024-03-15 12:00:00'),
      (14, 4, 25000, 'cash', '2024-03-28 13:00:00'),
      (15, 5, 9000, 'cash', '2024-04-02 10:00:00');
    UPDATE phones SET current_acquisition_id = id + 10;
    INSERT INTO expenses (phone_id, acquisition_id, category, amount, date) VALUES (1, 11, 'Ekran', 7000, '2024-03-06 11:00:00');
    INSERT INTO sales (phone_id, acquisition_id, price, amount_paid, payment_method, commission_amount, date) VALUES
      (1, 11, 150000, 150000, 'pos', 300, '2024-03-20 15:00:00'),
      (2, 12, 61000, 61000, 'cash', 0, '2024-03-25 16:00:00'),
      (5, 15, 9900, 9900, 'cash', 0, '2024-04-03 10:00:00');
  `);
}

const columns =
  "year, month, total_purchases, total_sales, total_profit, total_expenses, phones_sold, phones_bought, top_brand, top_brand_profit";
const archived = () => shop.select(`SELECT ${columns} FROM report_archive ORDER BY year, month`);
const tombstones = () => shop.select("SELECT year, month FROM report_archive_deleted ORDER BY year, month");

/** The shop's bridge, with `before` run just ahead of the first statement whose text holds `marker`. */
function bridgeWith(marker?: string, before?: () => void): Answer {
  const answer = shop.answer();
  let done = false;
  return (cmd, args) => {
    if (!done && marker && before && String(args.query ?? "").includes(marker)) {
      done = true;
      before();
    }
    return answer(cmd, args);
  };
}

/** Phones of brand id `brand` (null: none), each with one purchase whose id is the phone's plus 10. */
function phones(...list: { id: number; brand: number | null; price: number; date: string; deleted?: boolean }[]): string {
  return list
    .map(
      (p) => `INSERT INTO phones (id, imei1, brand_id, model, cosmetic_grade, region, status)
        VALUES (${p.id}, '35693803564${String(p.id).padStart(4, "0")}', ${p.brand ?? "NULL"}, 'Model ${p.id}', 'İyi', 'domestic', 'in_stock');
      INSERT INTO acquisitions (id, phone_id, price, payment_method, date, deleted_at)
        VALUES (${p.id + 10}, ${p.id}, ${p.price}, 'cash', '${p.date}', ${p.deleted ? "'2024-12-01 10:00:00'" : "NULL"});
      UPDATE phones SET current_acquisition_id = ${p.id + 10} WHERE id = ${p.id};`,
    )
    .join("\n");
}

/** A sale of the phone `phone` (its purchase `phone + 10`), without commission unless given. */
function sale(phone: number, price: number, date: string, extra: { commission?: number; deleted?: boolean } = {}): string {
  return `INSERT INTO sales (phone_id, acquisition_id, price, amount_paid, payment_method, commission_amount, date, deleted_at)
    VALUES (${phone}, ${phone + 10}, ${price}, ${price}, 'cash', ${extra.commission ?? 0}, '${date}', ${extra.deleted ? "'2024-12-01 10:00:00'" : "NULL"});`;
}

function expense(phone: number, amount: number, date: string, deleted = false): string {
  return `INSERT INTO expenses (phone_id, acquisition_id, category, amount, date, deleted_at)
    VALUES (${phone}, ${phone + 10}, 'Ekran', ${amount}, '${date}', ${deleted ? "'2024-12-01 10:00:00'" : "NULL"});`;
}

const none = {
  total_purchases: 0,
  total_sales: 0,
  total_profit: 0,
  total_expenses: 0,
  phones_sold: 0,
  phones_bought: 0,
  top_brand: null,
  top_brand_profit: null,
};

// The months' figures are read for all candidate months together: each case is a way in which one
// month's rows could leak into another's, be lost, or a month be written that must not be.
const groupedCases: { name: string; fixture: string; want: Record<string, unknown>[] }[] = [
  {
    name: "a month with only an expense is archived with that expense and no top brand",
    fixture: phones({ id: 1, brand: 1, price: 100000, date: "2024-01-10 10:00:00" }) + expense(1, 5000, "2024-02-05 11:00:00"),
    want: [
      { year: 2024, month: 1, ...none, total_purchases: 100000, phones_bought: 1 },
      { year: 2024, month: 2, ...none, total_expenses: 5000 },
    ],
  },
  {
    name: "phones without a brand count as Diğer, and each month has its own top brand",
    // Apple leads over the two months (30 000 + 90 000), the brandless phone leads January alone.
    fixture:
      phones(
        { id: 1, brand: 1, price: 100000, date: "2024-01-02 10:00:00" },
        { id: 2, brand: null, price: 50000, date: "2024-01-03 10:00:00" },
        { id: 3, brand: 1, price: 10000, date: "2024-02-01 10:00:00" },
        { id: 4, brand: 2, price: 20000, date: "2024-02-02 10:00:00" },
      ) +
      sale(1, 130500, "2024-01-20 15:00:00", { commission: 500 }) +
      sale(2, 90000, "2024-01-21 15:00:00") +
      sale(3, 100000, "2024-02-15 15:00:00") +
      sale(4, 21000, "2024-02-16 15:00:00"),
    want: [
      {
        year: 2024,
        month: 1,
        total_purchases: 150000,
        total_sales: 220500,
        total_profit: 70000,
        total_expenses: 0,
        phones_sold: 2,
        phones_bought: 2,
        top_brand: "Diğer",
        top_brand_profit: 40000,
      },
      {
        year: 2024,
        month: 2,
        total_purchases: 30000,
        total_sales: 121000,
        total_profit: 91000,
        total_expenses: 0,
        phones_sold: 2,
        phones_bought: 2,
        top_brand: "Apple",
        top_brand_profit: 90000,
      },
    ],
  },
  {
    name: "deleted rows count nowhere, and a month of deleted rows only is no candidate",
    fixture:
      phones(
        { id: 1, brand: 1, price: 20000, date: "2024-01-05 10:00:00" },
        { id: 2, brand: 2, price: 70000, date: "2024-03-05 10:00:00", deleted: true },
      ) +
      sale(1, 30000, "2024-01-25 15:00:00", { deleted: true }) +
      expense(1, 999, "2024-01-06 10:00:00", true) +
      expense(1, 100, "2024-01-07 10:00:00") +
      expense(2, 400, "2024-03-06 10:00:00", true),
    want: [{ year: 2024, month: 1, ...none, total_purchases: 20000, total_expenses: 100, phones_bought: 1 }],
  },
  {
    name: "a tombstoned month stays out and an archived one keeps its frozen row, beside months written now",
    fixture:
      phones(
        { id: 1, brand: 1, price: 1000, date: "2024-01-10 10:00:00" },
        { id: 2, brand: 2, price: 2000, date: "2024-02-10 10:00:00" },
        { id: 3, brand: 3, price: 3000, date: "2024-03-10 10:00:00" },
        { id: 4, brand: 1, price: 4000, date: "2024-04-10 10:00:00" },
      ) +
      sale(1, 1500, "2024-02-11 10:00:00") +
      sale(3, 3600, "2024-04-11 10:00:00") +
      `INSERT INTO report_archive (year, month, total_purchases, total_sales, total_profit, total_expenses, phones_sold, phones_bought, top_brand, top_brand_profit)
         VALUES (2024, 2, 1, 2, 3, 4, 5, 6, 'Eski', 7);
       INSERT INTO report_archive_deleted (year, month) VALUES (2024, 3);`,
    want: [
      { year: 2024, month: 1, ...none, total_purchases: 1000, phones_bought: 1 },
      {
        year: 2024,
        month: 2,
        total_purchases: 1,
        total_sales: 2,
        total_profit: 3,
        total_expenses: 4,
        phones_sold: 5,
        phones_bought: 6,
        top_brand: "Eski",
        top_brand_profit: 7,
      },
      {
        year: 2024,
        month: 4,
        total_purchases: 4000,
        total_sales: 3600,
        total_profit: 600,
        total_expenses: 0,
        phones_sold: 1,
        phones_bought: 1,
        top_brand: "Xiaomi",
        top_brand_profit: 600,
      },
    ],
  },
  {
    name: "a date in another form counts in the month its text names, and one without a date counts nowhere",
    fixture:
      phones({ id: 1, brand: 2, price: 8000, date: "2024-05-07" }, { id: 2, brand: 2, price: 9000, date: "2024-06-01T00:00" }) +
      sale(1, 10000, "2024-05-31T23:59:59") +
      expense(2, 250, "2024-05-21 09:15:00.250") +
      expense(2, 777, "bilinmiyor"),
    // Phone 1's cost holds nothing but its price; phone 2's expenses are its own.
    want: [
      {
        year: 2024,
        month: 5,
        total_purchases: 8000,
        total_sales: 10000,
        total_profit: 2000,
        total_expenses: 250,
        phones_sold: 1,
        phones_bought: 1,
        top_brand: "Samsung",
        top_brand_profit: 2000,
      },
      { year: 2024, month: 6, ...none, total_purchases: 9000, phones_bought: 1 },
    ],
  },
];

// Every statement runs in a sqlite3 process of its own, which a loaded machine makes slow.
describe("the report archive job on a real database", { timeout: 60_000 }, () => {
  it("writes each figure of a closed month into its own column, once", async () => {
    marchShop();
    installFakeBridge(bridgeWith());
    const rows = await loadArchive();
    expect(archived()).toEqual([
      {
        year: 2024,
        month: 2,
        total_purchases: 50000,
        total_sales: 0,
        total_profit: 0,
        total_expenses: 0,
        phones_sold: 0,
        phones_bought: 1,
        top_brand: null,
        top_brand_profit: null,
      },
      {
        year: 2024,
        month: 3,
        total_purchases: 155000,
        total_sales: 211000,
        total_profit: 53700,
        total_expenses: 7000,
        phones_sold: 2,
        phones_bought: 3,
        top_brand: "Apple",
        top_brand_profit: 42700,
      },
      {
        year: 2024,
        month: 4,
        total_purchases: 9000,
        total_sales: 9900,
        total_profit: 900,
        total_expenses: 0,
        phones_sold: 1,
        phones_bought: 1,
        top_brand: "Xiaomi",
        top_brand_profit: 900,
      },
    ]);
    expect(rows.map((r) => [r.year, r.month])).toEqual([
      [2024, 4],
      [2024, 3],
      [2024, 2],
    ]);

    // Later changes to the month's records leave the frozen row as it was.
    shop.exec("UPDATE sales SET price = 1 WHERE date LIKE '2024-03-%'");
    await archiveClosedMonths();
    expect(archived()[1]).toMatchObject({ total_sales: 211000, total_profit: 53700 });
  });

  it("never brings back a deleted month, even one deleted while the job runs", async () => {
    marchShop();
    installFakeBridge(bridgeWith());
    await archiveClosedMonths();
    await deleteArchived({ kind: "month", year: 2024, month: 3 });
    expect(archived().map((r) => r.month)).toEqual([2, 4]);
    expect(tombstones()).toEqual([{ year: 2024, month: 3 }]);
    await archiveClosedMonths();
    expect(archived().map((r) => r.month)).toEqual([2, 4]);

    // A month deleted between the job's reading of the candidates and its write stays deleted.
    shop.exec("DELETE FROM report_archive; DELETE FROM report_archive_deleted;");
    installFakeBridge(
      bridgeWith("INSERT OR IGNORE INTO report_archive", () => {
        shop.exec("INSERT INTO report_archive_deleted (year, month) VALUES (2024, 2)");
      }),
    );
    await archiveClosedMonths();
    expect(archived().map((r) => r.month)).toEqual([3, 4]);
  });

  it("deletes only the months it has tombstoned, so a month the job writes meanwhile is kept", async () => {
    marchShop();
    installFakeBridge(bridgeWith());
    await archiveClosedMonths();
    shop.exec("DELETE FROM report_archive WHERE month = 4");
    // The job of another page writes April between the deletion's two statements.
    installFakeBridge(
      bridgeWith("DELETE FROM report_archive", () => {
        shop.exec(
          "INSERT INTO report_archive (year, month, total_purchases, total_sales, total_profit, total_expenses, phones_sold, phones_bought) VALUES (2024, 4, 9000, 9900, 900, 0, 1, 1)",
        );
      }),
    );
    await deleteArchived({ kind: "year", year: 2024 });
    expect(tombstones()).toEqual([
      { year: 2024, month: 2 },
      { year: 2024, month: 3 },
    ]);
    // April was never shown to the user as deleted: it is either still archived or tombstoned,
    // never gone without a tombstone, which the job would then compute again.
    expect(archived().map((r) => [r.year, r.month])).toEqual([[2024, 4]]);
  });

  it.each(groupedCases)("$name", async ({ fixture, want }) => {
    shop.exec(fixture);
    installFakeBridge(bridgeWith());
    await archiveClosedMonths();
    expect(archived()).toEqual(want);
  });
});
