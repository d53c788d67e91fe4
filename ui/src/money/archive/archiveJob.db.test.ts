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

// Every statement runs in a sqlite3 process of its own, which a loaded machine makes slow.
describe("the report archive job on a real database", { timeout: 60_000 }, () => {
  it("writes each figure of a closed month into its own column, once", async () => {
    marchShop();
    installFakeBridge(bridgeWith());
    const rows = await loadArchive();
    expect(archived()).toEqual([
      { year: 2024, month: 2, total_purchases: 50000, total_sales: 0, total_profit: 0, total_expenses: 0, phones_sold: 0, phones_bought: 1, top_brand: null, top_brand_profit: null },
      { year: 2024, month: 3, total_purchases: 155000, total_sales: 211000, total_profit: 53700, total_expenses: 7000, phones_sold: 2, phones_bought: 3, top_brand: "Apple", top_brand_profit: 42700 },
      { year: 2024, month: 4, total_purchases: 9000, total_sales: 9900, total_profit: 900, total_expenses: 0, phones_sold: 1, phones_bought: 1, top_brand: "Xiaomi", top_brand_profit: 900 },
    ]);
    expect(rows.map((r) => [r.year, r.month])).toEqual([[2024, 4], [2024, 3], [2024, 2]]);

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
    expect(tombstones()).toEqual([{ year: 2024, month: 2 }, { year: 2024, month: 3 }]);
    // April was never shown to the user as deleted: it is either still archived or tombstoned,
    // never gone without a tombstone, which the job would then compute again.
    expect(archived().map((r) => [r.year, r.month])).toEqual([[2024, 4]]);
  });
});
