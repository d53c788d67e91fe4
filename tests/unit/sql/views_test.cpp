// What the six views compute, over rows inserted the way the shop's writers insert them.
#include <gtest/gtest.h>

#include <string>

#include "support/shop_db.h"

namespace {

using test_support::ShopDb;

// Checks the views by inserting a few rows through the ShopDb helpers and reading the results back
// with plain SQL. Every scenario starts from its own ShopDb, so many queries can leave out a WHERE
// clause and still mean the rows just inserted. The ids returned by the inserting helpers tie
// expenses, sales and ledger entries to their phone, acquisition or contact, and this function
// turns them into text for splicing into the SQL. Amounts are picked so that a row wrongly counted
// or left out changes the expected figure.
std::string id(std::int64_t value) { return std::to_string(value); }

TEST(Views, CycleCostCountsLiveExpensesAndParts) {
  ShopDb shop;
  auto purchase = shop.buy({.imei1 = "1"}, 900);
  shop.add_expense({.phone_id = purchase.phone_id, .acquisition_id = purchase.acquisition_id, .amount = 50});
  const auto removed = shop.add_expense({.phone_id = purchase.phone_id,
                                         .acquisition_id = purchase.acquisition_id,
                                         .amount = 20,
                                         .deleted_at = "2024-01-01 10:00:00"});
  // 900 paid plus the live expense of 50. Counting the soft-deleted 20 as well would give 970.
  EXPECT_EQ(shop.scalar("SELECT total_cost FROM v_phone_cost WHERE acquisition_id = " + id(purchase.acquisition_id)), 950);

  shop.exec("INSERT INTO part_replacements (phone_id, acquisition_id, part_type, quality, cost) VALUES (" +
            id(purchase.phone_id) + ", " + id(purchase.acquisition_id) + ", 'screen', 'original', 30)");
  // The part adds its 30 to the same acquisition: 950 + 30 = 980.
  EXPECT_EQ(shop.scalar("SELECT total_cost FROM v_phone_cost WHERE acquisition_id = " + id(purchase.acquisition_id)), 980);

  // The soft-deleted expense is in neither the cost nor the timeline.
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM v_phone_timeline WHERE event_type = 'expense' AND ref_id = " + id(removed)),
            0);
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM v_phone_timeline WHERE event_type = 'expense'"), 1);
  // The note is built from two columns, the part type followed by the quality in parentheses.
  EXPECT_EQ(shop.text("SELECT note FROM v_phone_timeline WHERE event_type = 'part'"), "screen (original)");

  // A deleted acquisition has no cost row.
  shop.exec("UPDATE acquisitions SET deleted_at = '2024-01-02 10:00:00'");
  EXPECT_EQ(shop.count("v_phone_cost"), 0);
}

TEST(Views, ProfitDeductsCommissionAndIgnoresWhatIsPaid) {
  struct Case {
    std::int64_t commission, paid, profit;
  };
  // Profit is price less cost less commission: 1000 - 950 - 24 = 26, whether 1000 or nothing has
  // been paid. Without commission it is 50, even with only half the price paid.
  for (const Case c : {Case{24, 1000, 26}, Case{24, 0, 26}, Case{0, 500, 50}}) {
    // A new database for each case keeps a single sale in the view, which the SELECTs without a
    // WHERE clause rely on.
    ShopDb shop;
    auto purchase = shop.buy({.imei1 = "1"}, 950);
    shop.add_sale({.phone_id = purchase.phone_id,
                   .acquisition_id = purchase.acquisition_id,
                   .price = 1000,
                   .amount_paid = c.paid,
                   .payment_method = "pos",
                   .commission_amount = c.commission});
    EXPECT_EQ(shop.scalar("SELECT net_profit FROM v_phone_profit"), c.profit);
    EXPECT_EQ(shop.scalar("SELECT commission_amount FROM v_phone_profit"), c.commission);
    // An expense booked after the sale lowers its profit at once.
    shop.add_expense({.phone_id = purchase.phone_id, .acquisition_id = purchase.acquisition_id, .amount = 10});
    // The view works from the current expenses, not from a cost fixed at the time of sale: in the
    // first case 26 drops to 16.
    EXPECT_EQ(shop.scalar("SELECT net_profit FROM v_phone_profit"), c.profit - 10);
  }
}

TEST(Views, StockValueCountsOwnPhonesInStockOnly) {
  ShopDb shop;
  // Before any phone exists, both the count and the sum read as 0.
  EXPECT_EQ(shop.scalar("SELECT phone_count FROM v_stock_value"), 0);
  EXPECT_EQ(shop.scalar("SELECT total_value FROM v_stock_value"), 0);
  // Each price doubles the one before, so a wrong total shows which phones were counted: 3000
  // would mean the reserved one had slipped in, 5000 the consignment one.
  shop.buy({.imei1 = "1"}, 1000);
  shop.buy({.imei1 = "2", .status = "reserved"}, 2000);
  shop.buy({.imei1 = "3", .ownership = "consignment"}, 4000);
  shop.buy({.imei1 = "4", .status = "sold"}, 8000);
  shop.add_phone({.imei1 = "5"});  // no acquisition at all
  EXPECT_EQ(shop.scalar("SELECT phone_count FROM v_stock_value"), 1);
  EXPECT_EQ(shop.scalar("SELECT total_value FROM v_stock_value"), 1000);
}

TEST(Views, TimelineOfABuyBackAndCurrentCost) {
  ShopDb shop;
  auto first = shop.buy({.imei1 = "1"}, 1000);
  shop.add_sale({.phone_id = first.phone_id, .acquisition_id = first.acquisition_id, .price = 1500});
  // The same phone is bought again after its sale, so it now has two acquisitions, and the phone's
  // current_acquisition_id is expected to point to this second one.
  const auto second = shop.add_acquisition({.phone_id = first.phone_id, .price = 700});
  shop.add_expense({.phone_id = first.phone_id, .acquisition_id = second, .category = "Pil", .amount = 5});
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM v_phone_timeline WHERE event_type = 'acquisition'"), 2);
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM v_phone_timeline WHERE event_type = 'sale'"), 1);
  // For an expense, the timeline's note carries its category.
  EXPECT_EQ(shop.text("SELECT note FROM v_phone_timeline WHERE event_type = 'expense'"), "Pil");
  // Only the current cycle counts: 700 + 5 = 705. The 1000 of the first purchase stays with its
  // own acquisition.
  EXPECT_EQ(shop.scalar("SELECT c.total_cost FROM phones p JOIN v_phone_cost c ON c.acquisition_id = "
                        "p.current_acquisition_id"),
            705);
}

TEST(Views, WarrantyDaysLeftCountsFromNow) {
  ShopDb shop;
  auto purchase = shop.buy({.imei1 = "1"}, 1000);
  const auto sale =
      shop.add_sale({.phone_id = purchase.phone_id, .acquisition_id = purchase.acquisition_id, .price = 1500});
  struct Case {
    const char* end_modifier;
    std::optional<std::int64_t> days_left;  // nullopt: not in the view
  };
  // The days left come out one below the offset: +11 days gives 10 and +1 day gives 0, which is
  // still listed. A warranty ending today has already left the view.
  for (const Case c :
       {Case{"+1 day", 0}, Case{"+0 days", std::nullopt}, Case{"+11 days", 10}, Case{"-3 days", std::nullopt}}) {
    SCOPED_TRACE(c.end_modifier);
    // Clears the previous case's row, so the view can hold at most the one inserted next.
    shop.exec("DELETE FROM warranties");
    // Both dates are computed by SQLite from the local clock, so the expected days do not depend
    // on when the test runs.
    shop.exec("INSERT INTO warranties (sale_id, months, start_date, end_date) VALUES (" + id(sale) +
              ", 6, date('now','localtime'), date('now','localtime','" + c.end_modifier + "'))");
    if (c.days_left) {
      EXPECT_EQ(shop.scalar("SELECT days_left FROM v_warranty_active"), *c.days_left);
    } else {
      EXPECT_EQ(shop.count("v_warranty_active"), 0);
    }
  }
  // The row left by the last case ended three days ago and would be absent anyway. Moving its end
  // five days ahead makes voided_at the reason it is missing.
  shop.exec("UPDATE warranties SET end_date = date('now','localtime','+5 days'), voided_at = datetime('now','localtime')");
  EXPECT_EQ(shop.count("v_warranty_active"), 0);
}

TEST(Views, ContactBalanceIsCreditsMinusDebits) {
  ShopDb shop;
  const auto seller = shop.add_contact({.type = "supplier"});
  const auto buyer = shop.add_contact({.type = "customer", .full_name = "Ayşe"});
  shop.add_ledger_entry({.contact_id = seller, .ref_type = "acquisition", .ref_id = 1, .credit = 900});
  shop.add_ledger_entry({.contact_id = seller, .ref_type = "payment", .ref_id = 1, .debit = 900});
  shop.add_ledger_entry({.contact_id = buyer, .ref_type = "sale", .ref_id = 1, .debit = 1000});
  shop.add_ledger_entry({.contact_id = buyer, .ref_type = "payment", .ref_id = 1, .credit = 400});
  // 900 credited less 900 debited settles the account at 0.
  EXPECT_EQ(shop.scalar("SELECT balance FROM v_contact_balance WHERE contact_id = " + id(seller)), 0);
  // 400 - 1000 = -600: a negative balance is what the customer still owes.
  EXPECT_EQ(shop.scalar("SELECT balance FROM v_contact_balance WHERE contact_id = " + id(buyer)), -600);
  // The settled seller keeps a row with balance 0 instead of dropping out of the view.
  EXPECT_EQ(shop.count("v_contact_balance"), 2);
}

}  // namespace
