// The dashboard's and the till's shared statements over a small shop whose dates are set relative
// to the database's own clock, and over fixed dates with the clock stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "money/bridge_calls.h"
#include "money/till_book.h"

namespace {

using money_test::at_clock;
using money_test::execute;
using money_test::Json;
using money_test::select;
using money_test::statement;
using test_support::ShopDb;

// A sale of a phone bought at `cost`, at `price`, on `date` (now when empty).
std::int64_t sold(ShopDb& shop, const std::string& imei, std::int64_t cost, std::int64_t price,
                  std::optional<std::string> date = std::nullopt, test_support::SaleRow more = {}) {
  // The phone and its purchase are created first because the sale needs both ids. The fields set
  // here overwrite whatever the caller put in `more`, so `more` is useful for payment, commission
  // and similar fields but cannot change the ids, the price or the date.
  auto p = shop.buy({.imei1 = imei}, cost);
  more.phone_id = p.phone_id;
  more.acquisition_id = p.acquisition_id;
  more.price = price;
  more.date = date;
  return shop.add_sale(more);
}

// Each row either feeds a figure by a known amount or must stay out of it. Today's profit is 10000
// − 239 − 8000 = 1761 from the POS sale and 5000 − 6000 = −1000 from the other, 761 together. Week
// and month give the same 761, since the remaining live sale is too old for either.
TEST(DashboardKpis, TwelveFiguresOfAKnownShop) {
  ShopDb shop;
  const std::string today = *shop.text("SELECT date('now','localtime')");
  shop.buy({.imei1 = "1"}, 800000);
  sold(shop, "2", 8000, 10000, std::nullopt, {.payment_method = "pos", .commission_amount = 239});
  // Sold at a loss and paid in part: 3000 of 5000 leaves the 2000 expected as pending_collection.
  sold(shop, "3", 6000, 5000, std::nullopt, {.amount_paid = 3000});
  shop.buy({.imei1 = "4", .warranty_until = today}, 100000);
  // This phone shares phone 4's warranty date but is sold, so warranty_soon stays at 1 instead of
  // 2. Its sale lies 40 days back, further than any month is long, so it falls outside the current
  // month and week on whatever day the test runs, and its profit of 1 would show up as 762.
  auto p5 = shop.buy({.imei1 = "5", .warranty_until = today}, 1);
  shop.add_sale(
      {.phone_id = p5.phone_id, .acquisition_id = p5.acquisition_id, .price = 2, .date = shop.local_time("-40 days")});
  // A reserved phone counts in total_phones but not as stock: stock_value is 800000 + 100000,
  // without this 50000. Its warranty ends 40 days ahead, too late for warranty_soon.
  shop.buy({.imei1 = "6", .status = "reserved", .warranty_until = shop.local_time("+40 days").substr(0, 10)}, 50000);
  // The deleted phone is the one missing from total_phones, 7 of the 8 bought, and its 70000 is
  // missing from stock_value.
  auto p7 = shop.buy({.imei1 = "7"}, 70000);
  shop.exec("UPDATE phones SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(p7.phone_id));
  // Nothing was paid on this sale, so if deleted sales were counted, both today_sales_total and
  // pending_collection would grow by 999999.
  const auto gone = sold(shop, "8", 1000, 999999, std::nullopt, {.amount_paid = 0});
  shop.exec("UPDATE sales SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(gone));
  // cash_balance takes the cash rows alone, over the whole book: 3000 − 800000 + 500 = −796500.
  // The entry 400 days back has to count, and the POS and transfer rows must not.
  shop.add_till_entry({.direction = "in", .method = "cash", .amount = 3000, .ref_type = "sale"});
  shop.add_till_entry({.direction = "in", .method = "pos", .amount = 9761, .ref_type = "sale"});
  shop.add_till_entry({.direction = "out", .method = "cash", .amount = 800000, .ref_type = "acquisition"});
  shop.add_till_entry({.direction = "out", .method = "transfer", .amount = 5, .ref_type = "manual"});
  shop.add_till_entry(
      {.direction = "in", .method = "cash", .amount = 500, .ref_type = "manual", .date = shop.local_time("-400 days")});

  const auto rows = select(shop, statement("queries/dashboard-kpis.sql"));
  ASSERT_EQ(rows.size(), 1u);
  // The Part's order of the twelve columns is the reply's key order.
  EXPECT_EQ(rows[0].dump(),
            R"({"today_sales_count":2,"today_sales_total":15000,"stock_count":2,"month_profit":761,"week_profit":761,)"
            R"("cash_balance":-796500,"total_phones":7,"pending_warranty":2,"today_profit":761,"stock_value":900000,)"
            R"("warranty_soon":1,"pending_collection":2000})");
}

// A sum over no rows is null in SQL while a count is 0, and the reply keeps that difference.
// stock_value is the one sum expected as 0, so a reader of the reply has to accept null for the
// others.
TEST(DashboardKpis, AFreshShopGivesNullSumsAndZeroCounts) {
  ShopDb shop;
  const auto rows = select(shop, statement("queries/dashboard-kpis.sql"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dump(),
            R"({"today_sales_count":0,"today_sales_total":null,"stock_count":0,"month_profit":null,"week_profit":null,)"
            R"("cash_balance":null,"total_phones":0,"pending_warranty":0,"today_profit":null,"stock_value":0,)"
            R"("warranty_soon":0,"pending_collection":null})");
}

// The clock is replaced in the statement's text, so the results don't depend on the day the test
// runs. The sales on both sides of each Monday have profits that are powers of two, so a total
// tells exactly which sales it holds.
TEST(DashboardKpis, TheWeekBeginsOnMondayAndASundayClosesIt) {
  ShopDb shop;
  // Profits 2, 1, 4, 8 on Sunday 7, Monday 8, Sunday 14 and Monday 15 July 2024.
  sold(shop, "1", 100, 102, "2024-07-07 10:00:00");
  sold(shop, "2", 100, 101, "2024-07-08 10:00:00");
  sold(shop, "3", 100, 104, "2024-07-14 10:00:00");
  sold(shop, "4", 100, 108, "2024-07-15 09:00:00");
  struct Case {
    const char* clock;
    std::int64_t week, today, month;
  };
  // On Sunday 14 July the week is 1 + 4 + 8 = 13: it starts on Monday 8 July and also takes in the
  // sale of the 15th, because week and month have a lower bound but no upper one. Today is a
  // single day, 4. One day later the week starts afresh with 8, and on 1 August no sale lies
  // inside any of the three.
  for (const Case c : {Case{"2024-07-14 12:00:00", 13, 4, 15}, Case{"2024-07-15 12:00:00", 8, 8, 15},
                       Case{"2024-07-08 00:00:01", 13, 1, 15}, Case{"2024-08-01 08:00:00", 0, 0, 0}}) {
    SCOPED_TRACE(c.clock);
    const auto rows = select(shop, at_clock(statement("queries/dashboard-kpis.sql"), c.clock));
    ASSERT_EQ(rows.size(), 1u);
    // A period without sales gives null, as on 1 August, which is read as 0 here so that the case
    // table can hold plain integers.
    EXPECT_EQ(rows[0]["week_profit"].is_null() ? 0 : rows[0]["week_profit"].get<std::int64_t>(), c.week);
    EXPECT_EQ(rows[0]["today_profit"].is_null() ? 0 : rows[0]["today_profit"].get<std::int64_t>(), c.today);
    EXPECT_EQ(rows[0]["month_profit"].is_null() ? 0 : rows[0]["month_profit"].get<std::int64_t>(), c.month);
  }
}

// A shop whose rows sit on the edges of every figure: sales at the first and last second of a day,
// of a week and of a month, one dated tomorrow, a deleted sale, a sale of a deleted purchase, POS
// commission, live and deleted expenses, parts with and without a purchase, phones of every status
// and ownership, a deleted phone, phones without a purchase or with a deleted one, a phone bought
// back, two phones on one purchase, warranty dates on and beside the bounds (one with a time, one
// that is no date), and till rows of every method. Amounts are chosen so that no two figures agree.
void edge_shop(ShopDb& shop) {
  // Buys a phone and sells it, handing back the purchase together with the sale's id, so that the
  // calls below can attach expenses to the one or delete the other. The fields set here replace
  // the same ones in `more`.
  const auto sale = [&](std::int64_t cost, std::int64_t price, const std::string& date, test_support::SaleRow more = {}) {
    const auto p = shop.buy({}, cost);
    more.phone_id = p.phone_id;
    more.acquisition_id = p.acquisition_id;
    more.price = price;
    more.date = date;
    return std::pair{p, shop.add_sale(more)};
  };
  // The first second of the main day, Wednesday 31 July 2024. The live expense belongs to the
  // phone's cost and the deleted one does not: 10007 − 7001 − 500 = 2506.
  const auto [first, first_sale] = sale(7001, 10007, "2024-07-31 00:00:00");
  shop.add_expense({.phone_id = first.phone_id, .acquisition_id = first.acquisition_id, .amount = 500});
  shop.add_expense({.phone_id = first.phone_id,
                    .acquisition_id = first.acquisition_id,
                    .amount = 700,
                    .deleted_at = "2024-07-31 10:00:00"});
  // The phone is already sold, so this date, ten days after the main day, checks how the warranty
  // figures treat a sold phone.
  shop.exec("UPDATE phones SET warranty_until = '2024-08-10' WHERE id = " + std::to_string(first.phone_id));
  const auto [pos, pos_sale] =
      sale(9103, 20011, "2024-07-31 23:59:59",
           {.payment_method = "pos", .commission_type = "fixed", .commission_value = 311, .commission_amount = 311});
  shop.exec("INSERT INTO part_replacements (phone_id, acquisition_id, part_type, quality, cost) VALUES (" +
            std::to_string(pos.phone_id) + ", " + std::to_string(pos.acquisition_id) + ", 'screen', 'original', 97)");
  // These sales sit one second to either side of a boundary as seen from 31 July: the end of the
  // day before, the start of the week on Monday the 29th, the end of the week before, the start
  // and the eve of the month, and tomorrow. A comparison that is off by one second or uses the
  // wrong operator moves a whole sale into another figure.
  sale(1000, 3019, "2024-07-30 23:59:59");
  sale(5000, 5023, "2024-07-29 00:00:00");
  sale(3000, 7057, "2024-07-28 23:59:59");
  sale(1000, 911, "2024-07-01 00:00:00");
  sale(100, 60013, "2024-06-30 23:59:59");
  sale(4000, 4099, "2024-08-01 00:00:00");
  // Only 1 of 99999 is paid, so counting this deleted sale would add 99998 to the money still to
  // be collected, besides changing the day's sales.
  const auto [gone, gone_sale] = sale(1, 99999, "2024-07-31 12:00:00", {.amount_paid = 1});
  shop.exec("UPDATE sales SET deleted_at = '2024-07-31 13:00:00' WHERE id = " + std::to_string(gone_sale));
  // The sale stays live while its purchase is deleted, so a figure read from the sales alone and
  // one that goes through the purchase can differ on this row.
  const auto [unbought, unbought_sale] = sale(1000, 1301, "2024-07-31 09:00:00");
  shop.exec("UPDATE acquisitions SET deleted_at = '2024-07-31 10:00:00' WHERE id = " +
            std::to_string(unbought.acquisition_id));
  // Three older sales for the collection figure: one short by 5500, one paid 1 more than its
  // price, and one short by 6900 but deleted. The overpaid one separates a plain difference of the
  // sums from a figure that looks at unpaid sales alone.
  sale(2000, 8000, "2024-05-05 10:00:00", {.amount_paid = 2500});
  sale(2000, 9000, "2024-05-06 10:00:00", {.amount_paid = 9001});
  const auto [dropped, dropped_sale] = sale(2000, 7000, "2024-05-07 10:00:00", {.amount_paid = 100});
  shop.exec("UPDATE sales SET deleted_at = '2024-05-08 10:00:00' WHERE id = " + std::to_string(dropped_sale));

  // From here the large purchase prices roughly double from one phone to the next, from 100003 up
  // to 12800039, so a wrong stock value points to the phone that was wrongly counted or left out.
  // Keep that spacing when adding a phone.
  const auto stocked = shop.buy({}, 100003);
  shop.add_expense({.phone_id = stocked.phone_id, .acquisition_id = stocked.acquisition_id, .amount = 2011});
  shop.add_expense({.phone_id = stocked.phone_id,
                    .acquisition_id = stocked.acquisition_id,
                    .amount = 3001,
                    .deleted_at = "2024-07-01 10:00:00"});
  // One part names the purchase and the other has a null acquisition_id, so a statement that
  // reaches parts through the purchase finds 41 and misses 43, while one that goes by the phone
  // finds both.
  shop.exec("INSERT INTO part_replacements (phone_id, acquisition_id, part_type, quality, cost) VALUES (" +
            std::to_string(stocked.phone_id) + ", " + std::to_string(stocked.acquisition_id) +
            ", 'battery', 'aftermarket', 41), (" + std::to_string(stocked.phone_id) + ", NULL, 'camera', 'original', 43)");
  // Warranty ends on the main day itself, then exactly 30 days later, then 31 days later. The
  // phones also differ in ownership and status, so the same rows exercise the stock filters.
  shop.buy({.warranty_until = "2024-07-31"}, 200017);
  shop.buy({.ownership = "consignment", .warranty_until = "2024-08-30"}, 400009);
  shop.buy({.status = "reserved", .warranty_until = "2024-08-31"}, 800011);
  const auto deleted = shop.buy({.warranty_until = "2024-08-01"}, 1600033);
  shop.exec("UPDATE phones SET deleted_at = '2024-07-02 10:00:00' WHERE id = " + std::to_string(deleted.phone_id));
  // Two ways for a phone to lack a usable purchase: here the phone points to none, and below it
  // points to one that is deleted. An inner join and an outer join treat these phones differently,
  // which shows in the counts and the stock value.
  const auto orphan = shop.buy({}, 25);
  shop.exec("UPDATE phones SET current_acquisition_id = NULL WHERE id = " + std::to_string(orphan.phone_id));
  const auto unbought_stock = shop.buy({}, 3200071);
  shop.exec("UPDATE acquisitions SET deleted_at = '2024-07-03 10:00:00' WHERE id = " +
            std::to_string(unbought_stock.acquisition_id));
  // One phone with two purchases, each carrying its own expense. Taking the earlier purchase, or
  // both, instead of the right one changes the value by amounts that can be recognised: 33 and 13
  // against 6400013 and 17.
  const auto back = shop.buy({}, 33);
  shop.add_expense({.phone_id = back.phone_id, .acquisition_id = back.acquisition_id, .amount = 13});
  const auto again = shop.add_acquisition({.phone_id = back.phone_id, .price = 6400013});
  shop.add_expense({.phone_id = back.phone_id, .acquisition_id = again, .amount = 17});
  // Both phones end up pointing to this one purchase, so a join from phones meets its price and
  // its expense twice, while a sum over purchases meets them once. The twin's own purchase of 29
  // is left with no phone pointing to it.
  const auto shared = shop.buy({}, 12800039);
  shop.add_expense({.phone_id = shared.phone_id, .acquisition_id = shared.acquisition_id, .amount = 19});
  const auto twin = shop.buy({}, 29);
  shop.exec("UPDATE phones SET current_acquisition_id = " + std::to_string(shared.acquisition_id) +
            " WHERE id = " + std::to_string(twin.phone_id));
  shop.buy({.warranty_until = "2024-07-30"}, 51);
  // Compared as text, a date with a time sorts after the bare date of the same day, and "yok"
  // sorts after every date that begins with a digit. Wrapping the column in a date function would
  // change the outcome for these two rows.
  shop.buy({.warranty_until = "2024-07-31 10:00:00"}, 53);
  shop.buy({.warranty_until = "yok"}, 57);
  shop.buy({.status = "returned", .warranty_until = "2024-08-15"}, 59);
  shop.buy({.warranty_until = "2024-09-01"}, 61);

  // The cash rows come to 100019 − 30011 = 70008, with the older one dated in an earlier year. The
  // other methods carry amounts that would visibly shift that balance, and the last row has an
  // amount of zero.
  shop.add_till_entry({.direction = "in", .method = "cash", .amount = 100019, .date = "2024-07-31 10:00:00"});
  shop.add_till_entry({.direction = "out", .method = "cash", .amount = 30011, .date = "2023-01-01 10:00:00"});
  shop.add_till_entry({.direction = "in", .method = "pos", .amount = 9999});
  shop.add_till_entry({.direction = "out", .method = "transfer", .amount = 777});
  shop.add_till_entry({.direction = "out", .method = "other", .amount = 555});
  shop.add_till_entry({.direction = "in", .method = "cash", .amount = 0});
}

// The statement in use is held against a reference that works out each figure in its own subquery.
// When a figure's meaning is changed on purpose, both have to change together or this test fails.
TEST(DashboardKpis, TheSharedStatementGivesEachFigureAsItsDefinitionDoes) {
  ShopDb shop;
  edge_shop(shop);
  const std::string shared = statement("queries/dashboard-kpis.sql");
  const std::string defined = money_test::kpis_one_subquery_each();
  // The clocks stand on the seams of the fixture: the first and last second of the main day, the
  // Sunday and Monday around a week's start, the change of month on 1 July, which is a Monday too,
  // and days long after or before its sales.
  for (const char* clock : {"2024-07-31 15:00:00", "2024-07-31 00:00:00", "2024-07-31 23:59:59", "2024-08-01 00:00:00",
                            "2024-07-28 23:59:59", "2024-07-29 00:00:00", "2024-06-30 23:59:59", "2024-07-01 00:00:00",
                            "2024-09-01 12:00:00", "2023-01-01 00:00:00"}) {
    SCOPED_TRACE(clock);
    const auto expected = select(shop, at_clock(defined, clock));
    ASSERT_EQ(expected.size(), 1u);
    // Comparing the dumped text checks names, column order and the difference between null and 0,
    // not just the amounts.
    EXPECT_EQ(select(shop, at_clock(shared, clock)).dump(), expected.dump());
  }
  // The fixture tells the figures apart: on its main day no two of them agree and none is empty.
  const auto main = select(shop, at_clock(defined, "2024-07-31 15:00:00"))[0];
  std::set<std::int64_t> values;
  for (const auto& [name, value] : main.items()) {
    ASSERT_TRUE(value.is_number_integer()) << name;
    values.insert(value.get<std::int64_t>());
  }
  // If two figures had the same value, a statement that swapped their columns would still pass the
  // comparisons above. Changing an amount in the fixture can cause such a tie, and this check
  // reports it.
  EXPECT_EQ(values.size(), 12u) << main.dump();
}

// The window is the current month and the five before it. From 31 July it opens on 1 February, so
// the January sale's 10 is left out and February sums to 20 + 40 = 60.
TEST(ProfitCharts, TheMonthlyWindowKeepsItsOldestMonthOnTheThirtyFirst) {
  ShopDb shop;
  sold(shop, "1", 100, 110, "2024-01-31 18:00:00");  // before the window
  sold(shop, "2", 100, 120, "2024-02-01 09:00:00");
  sold(shop, "3", 100, 140, "2024-02-29 09:00:00");
  sold(shop, "4", 100, 180, "2024-07-31 09:00:00");
  const std::string monthly = statement("queries/monthly-profit.sql");
  // Months without a sale, March to June here, get no row at all, so whoever draws the chart has
  // to fill the gaps.
  EXPECT_EQ(select(shop, at_clock(monthly, "2024-07-31 20:00:00")).dump(),
            R"([{"ym":"2024-02","profit":60},{"ym":"2024-07","profit":80}])");
  // The same window with the modifiers the other way round loses February on that day.
  const std::string month_first =
      "SELECT strftime('%Y-%m', sale_date) AS ym FROM v_phone_profit "
      "WHERE sale_date >= date('2024-07-31 20:00:00','-5 months','start of month') GROUP BY ym";
  // SQLite turns 31 July minus five months into 31 February, which rolls over to 2 March 2024, and
  // the start of that month is 1 March. Going to the start of the month first avoids the rollover,
  // since every month has a first day.
  EXPECT_EQ(select(shop, month_first).dump(), R"([{"ym":"2024-07"}])");
  // A month later February has left the window.
  EXPECT_EQ(select(shop, at_clock(monthly, "2024-08-01 00:00:00")).dump(), R"([{"ym":"2024-07","profit":80}])");
}

// Sales of one day are added up, losses included: 50 − 10 = 40 on the 3rd. The sale one second
// before the month began must not appear, and days without a sale get no point.
TEST(ProfitCharts, DailyPointsAreTheDaysOfThisMonthWithSales) {
  ShopDb shop;
  sold(shop, "1", 100, 150, "2024-07-03 10:00:00");
  sold(shop, "2", 100, 90, "2024-07-03 16:00:00");
  sold(shop, "3", 100, 300, "2024-07-21 10:00:00");
  sold(shop, "4", 100, 999, "2024-06-30 23:59:59");
  EXPECT_EQ(select(shop, at_clock(statement("queries/daily-profit.sql"), "2024-07-31 10:00:00")).dump(),
            R"([{"d":"2024-07-03","profit":40},{"d":"2024-07-21","profit":200}])");
}

TEST(RecentActivity, NewestEventsUpToTheBoundLimitWithTheirLabels) {
  ShopDb shop;
  // Without a brand the label falls back to "Telefon #" and the phone's id, even though a model is
  // set.
  const auto plain = shop.buy({.imei1 = "1", .brand_id = std::nullopt, .model = "X"}, 500);
  const auto gone = shop.buy({.imei1 = "2"}, 700);
  shop.exec("UPDATE phones SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(gone.phone_id));
  // Without a WHERE this moves both purchases to January, ahead of all the expenses. Otherwise
  // they would carry the time of the test run and come first in the list.
  shop.exec("UPDATE acquisitions SET date = '2024-01-01 10:00:00'");
  // 41 expenses a minute apart, with amounts 1 to 41 in order of time, are one more than the limit
  // of 40. The newest has amount 41 and the last row listed has amount 2, so the row that drops
  // out is the oldest expense.
  for (int i = 0; i < 41; ++i) {
    shop.add_expense({.phone_id = plain.phone_id,
                      .acquisition_id = plain.acquisition_id,
                      .amount = i + 1,
                      .date = "2024-02-01 10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00"});
  }
  const std::string recent = statement("queries/recent-activity.sql");
  const auto rows = select(shop, recent, Json::array({40}));
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_EQ(rows[0].dump(), R"({"phone_id":)" + std::to_string(plain.phone_id) +
                                R"(,"date":"2024-02-01 10:40:00","event_type":"expense","ref_id":41,"amount":41,)"
                                R"("note":"Ekran","label":"Telefon #)" +
                                std::to_string(plain.phone_id) + R"("})");
  EXPECT_EQ(rows[39]["amount"], 2);
  // The purchase is the oldest event and falls outside 40; with room it shows, the deleted phone never.
  const auto all = select(shop, recent, Json::array({100}));
  // 41 expenses and one purchase. The purchase of the deleted phone would make it 43.
  ASSERT_EQ(all.size(), 42u);
  EXPECT_EQ(all[41]["event_type"], "acquisition");
  EXPECT_EQ(all[41]["phone_id"], plain.phone_id);
}

// Each excluded row, be it yesterday's or deleted, has an amount that would stand out in the
// result. The empty shop is read first, because its sums are null while its counts are 0.
TEST(DayEndTotals, TodayOnlyLiveRows) {
  ShopDb shop;
  const auto empty = select(shop, statement("queries/day-end-totals.sql"));
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(
      empty[0].dump(),
      R"({"daily_revenue":null,"daily_profit":null,"pos_commission":null,"total_expenses":null,"sales_count":0,"total_stock":0})");

  sold(shop, "1", 8000, 10000, std::nullopt, {.payment_method = "pos", .commission_amount = 239});
  sold(shop, "2", 4000, 5000, std::nullopt, {.amount_paid = 1000, .payment_method = "transfer"});
  sold(shop, "3", 1, 77777, shop.local_time("-1 days"), {.payment_method = "pos", .commission_amount = 5});
  const auto gone = sold(shop, "4", 1, 55555, std::nullopt, {.payment_method = "pos", .commission_amount = 7});
  shop.exec("UPDATE sales SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(gone));
  const auto kept = shop.buy({.imei1 = "5"}, 3000);
  shop.add_expense({.phone_id = kept.phone_id, .acquisition_id = kept.acquisition_id, .amount = 250});
  shop.add_expense(
      {.phone_id = kept.phone_id, .acquisition_id = kept.acquisition_id, .amount = 40, .deleted_at = shop.local_time()});
  shop.add_expense({.phone_id = kept.phone_id,
                    .acquisition_id = kept.acquisition_id,
                    .amount = 900,
                    .date = shop.local_time("-1 days")});
  // Revenue is the full price of both sales, 15000, although the second is paid only in part.
  // Profit is 10000 − 239 − 8000 plus 5000 − 4000, which is 2761. The 250 spent today does not
  // lower it, since that expense belongs to the phone still in stock.
  const auto rows = select(shop, statement("queries/day-end-totals.sql"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(
      rows[0].dump(),
      R"({"daily_revenue":15000,"daily_profit":2761,"pos_commission":239,"total_expenses":250,"sales_count":2,"total_stock":1})");
}

// The rows are inserted in an order unlike the expected one, and the names t1 to t4 give the
// expected place of each. The row inserted last has the oldest date, so sorting by id alone would
// fail.
TEST(TillEntries, EveryRowOldestFirstWithThePhoneOfItsReference) {
  ShopDb shop;
  const auto branded = shop.buy({.imei1 = "356789012345678"}, 1000);
  const auto plain = shop.buy({.imei1 = std::nullopt, .brand_id = std::nullopt}, 2000);
  const auto sale = shop.add_sale({.phone_id = branded.phone_id, .acquisition_id = branded.acquisition_id, .price = 1500});
  // The only sale is deleted, yet its till entry must still show the phone's label and IMEI,
  // because the money did move.
  shop.exec("UPDATE sales SET deleted_at = '2024-05-05 10:00:00'");  // no filter on deleted rows
  const std::string same = "2024-05-05 10:00:00";
  const auto t3 =
      shop.add_till_entry({.direction = "in", .amount = 1500, .ref_type = "sale", .ref_id = sale, .date = same});
  const auto t2 = shop.add_till_entry({.direction = "out",
                                       .method = "transfer",
                                       .amount = 2000,
                                       .ref_type = "acquisition",
                                       .ref_id = plain.acquisition_id,
                                       .date = "2024-05-04 10:00:00"});
  const auto t4 =
      shop.add_till_entry({.direction = "out", .amount = 50, .ref_type = "manual", .note = "[Kargo]", .date = same});
  const auto t1 = shop.add_till_entry(
      {.direction = "in", .amount = 1, .ref_type = "sale", .ref_id = 999, .date = "2024-01-01 00:00:00"});
  const auto rows = select(shop, statement("queries/till-entries.sql"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["id"], t1);
  EXPECT_TRUE(rows[0]["phone_label"].is_null());  // a reference to no sale
  EXPECT_EQ(rows[1]["id"], t2);
  EXPECT_EQ(rows[1]["phone_label"], "Telefon #" + std::to_string(plain.phone_id));
  EXPECT_TRUE(rows[1]["imei"].is_null());
  EXPECT_EQ(rows[2].dump(), R"({"id":)" + std::to_string(t3) +
                                R"(,"date":"2024-05-05 10:00:00","direction":"in","method":"cash",)"
                                R"("amount":1500,"note":null,"ref_type":"sale","ref_id":)" +
                                std::to_string(sale) + R"(,"phone_label":"Apple iPhone 13","imei":"356789012345678"})");
  EXPECT_EQ(rows[3]["id"], t4);  // same date: the id decides
  EXPECT_TRUE(rows[3]["phone_label"].is_null());
  EXPECT_TRUE(rows[3]["imei"].is_null());
}

// Rows of every method in both directions, several on one date (the id orders them), some before
// the week, the month and the year, one after today, with phones behind a sale and a purchase.
// Every period, search and limit is held against the whole-book computation, with and without the
// program's index of the till.
TEST(TillPageRows, EachPeriodSearchAndLimitGivesTheWholeBooksRowsAndBalances) {
  // The dates go in as values: Wednesday 18 March 2026 as today and Monday the 16th as the start
  // of the week. Four rows share one timestamp, so their order and running balances depend on the
  // id.
  ShopDb shop;
  const auto branded = shop.buy({.imei1 = "356789012345678"}, 1000);
  const auto sale = shop.add_sale({.phone_id = branded.phone_id, .acquisition_id = branded.acquisition_id, .price = 1500});
  const std::string same = "2026-03-18 10:00:00";
  shop.add_till_entry({.direction = "in", .method = "cash", .amount = 1000, .note = "Kargo iade", .date = same});
  shop.add_till_entry({.direction = "out", .method = "pos", .amount = 250, .date = same});
  shop.add_till_entry(
      {.direction = "in", .method = "transfer", .amount = 40, .ref_type = "sale", .ref_id = sale, .date = same});
  shop.add_till_entry({.direction = "out", .method = "other", .amount = 7, .date = "2026-03-17 09:00:00"});
  shop.add_till_entry({.direction = "in", .method = "cash", .amount = 3, .note = "kargo", .date = "2026-03-16 00:00:00"});
  shop.add_till_entry({.direction = "out", .method = "cash", .amount = 90000, .date = "2026-03-15 12:00:00"});
  shop.add_till_entry({.direction = "in", .method = "pos", .amount = 11, .date = "2026-03-01 08:00:00"});
  shop.add_till_entry({.direction = "out", .method = "transfer", .amount = 5, .date = "2026-02-28 23:59:59"});
  shop.add_till_entry({.direction = "in", .method = "other", .amount = 200, .date = "2025-12-31 18:00:00"});
  // Dated one day after today. It counts for the week, the month and the whole book but not for
  // today, which is why today has 4 rows and the week 7.
  shop.add_till_entry({.direction = "in", .method = "cash", .amount = 17, .date = "2026-03-19 08:00:00"});
  shop.add_till_entry({.direction = "out",
                       .method = "cash",
                       .amount = 1,
                       .ref_type = "acquisition",
                       .ref_id = branded.acquisition_id,
                       .date = same});
  const auto page = statement("queries/till-page-rows.sql");
  const auto plan =
      select(shop, "EXPLAIN QUERY PLAN " + page, Json::array({"all", "2026-03-18", "2026-03-16", "", 500})).dump();
  // A covering index lets SQLite answer from the index without visiting the table. The plan is
  // checked by name because losing the index would leave the results the same and just make the
  // page slower.
  EXPECT_NE(plan.find("COVERING INDEX idx_till_book_amounts"), std::string::npos) << plan;
  const auto searched =
      select(shop, "EXPLAIN QUERY PLAN " + page, Json::array({"all", "2026-03-18", "2026-03-16", "kargo", 500})).dump();
  EXPECT_NE(searched.find("COVERING INDEX idx_till_search"), std::string::npos) << searched;

  struct Case {
    std::string period;
    std::string needle;
    int limit;
    std::size_t rows;  // rows with an id in the reply
  };
  // A limit of −1 means no limit and 0 lists nothing. The needle "e i" matches across the space in
  // "Apple iPhone", so brand and model are searched as one label, and "356789" finds the sale's
  // and the purchase's entries through the phone's IMEI.
  const std::vector<Case> cases = {
      {"today", "", 500, 4},      {"today", "", 2, 2},      {"today", "kargo", -1, 1},
      {"today", "kargo", 500, 1}, {"week", "", 500, 7},     {"week", "", 3, 3},
      {"week", "", -1, 7},        {"week", "kargo", -1, 2}, {"month", "", 500, 9},
      {"month", "", 1, 1},        {"month", "kargo", 1, 1}, {"month", "kargo", -1, 2},
      {"all", "", 500, 11},       {"all", "", 5, 5},        {"all", "", -1, 11},
      {"all", "kargo", -1, 2},    {"all", "apple", -1, 2},  {"all", "apple iphone", 1, 1},
      {"today", "356789", -1, 2}, {"all", "", 0, 0},        {"week", "yok", -1, 0},
      {"week", "yok", 500, 0},    {"all", "e i", 500, 2},
  };
  // Runs all cases through one way of reading and returns the replies in the order of the cases,
  // so that the three runs can be compared by position. The count of listed rows is checked in
  // each run too, which catches a mistake shared by all of them.
  const auto run_all = [&](const std::function<money_test::OrderedJson(const money_test::TillListQuery&)>& read) {
    std::vector<std::string> replies;
    for (const auto& c : cases) {
      const money_test::TillListQuery query{c.period, "2026-03-18", "2026-03-16", c.needle, c.limit};
      const auto rows = read(query);
      std::size_t listed = 0;
      // A reply can hold a row whose id is null, which is not an entry of the book and so is not
      // counted as listed.
      for (const auto& row : rows) listed += row["id"].is_null() ? 0 : 1;
      EXPECT_EQ(listed, c.rows) << c.period << " '" << c.needle << "' " << c.limit;
      replies.push_back(rows.dump());
    }
    return replies;
  };
  const auto whole_book =
      run_all([&](const money_test::TillListQuery& q) { return money_test::till_list_from_whole_book(shop, q); });
  const auto indexed = run_all([&](const money_test::TillListQuery& q) { return select(shop, page, q.values()); });
  // This has to follow the plan checks and the indexed run, since the indexes are gone for the
  // rest of the test. What comes after shows that they affect speed and not results.
  shop.exec("DROP INDEX idx_till_book_amounts; DROP INDEX idx_till_search");
  const auto unindexed = run_all([&](const money_test::TillListQuery& q) { return select(shop, page, q.values()); });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].period + " '" + cases[i].needle + "' " + std::to_string(cases[i].limit));
    EXPECT_EQ(indexed[i], whole_book[i]);
    EXPECT_EQ(unindexed[i], whole_book[i]);
  }
}

// 720 rows, two years back an hour apart: a phone bought and sold among the oldest, 600 notes that
// hold "KARGO" among the older rows and none among the newest 120, so the newest 500 rows of the
// book hold 380 matches only and every match of a phone lies beyond them.
TEST(TillPageRows, ASearchFindsItsRowsBeyondTheNewestFiveHundredAndCountsThemAll) {
  ShopDb shop;
  const auto old = shop.buy({.imei1 = "356789012345670", .model = "Kargo Kutulu"}, 1000);
  const auto sale = shop.add_sale({.phone_id = old.phone_id, .acquisition_id = old.acquisition_id, .price = 1500});
  shop.add_till_entry({.direction = "out",
                       .amount = 1000,
                       .ref_type = "acquisition",
                       .ref_id = old.acquisition_id,
                       .note = "Telefon alışı",
                       .date = "2024-01-01 00:00:00"});
  shop.add_till_entry({.direction = "in",
                       .amount = 1500,
                       .ref_type = "sale",
                       .ref_id = sale,
                       .note = "Telefon satışı",
                       .date = "2024-01-01 00:30:00"});
  // 718 rows an hour apart, the first at 01:00, so both phone entries stay the oldest. Notes 1 to
  // 598 hold the word and 599 to 718 do not. Direction, method and amount vary with the counter,
  // so the running balances differ by method as well.
  shop.exec(R"(WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 718)
    INSERT INTO till_entries (date, direction, method, amount, ref_type, note)
    SELECT datetime('2024-01-01 00:00:00', printf('+%d hours', i)), CASE WHEN i % 3 THEN 'in' ELSE 'out' END,
           CASE WHEN i % 2 THEN 'cash' ELSE 'pos' END, 100 + i, 'manual',
           CASE WHEN i <= 598 THEN 'Eski KARGO ' || i ELSE 'yeni ' || i END FROM k)");
  const auto page = statement("queries/till-page-rows.sql");
  for (const money_test::TillListQuery& query : {
           money_test::TillListQuery{"all", "2024-02-01", "2024-01-29", "kargo", 500},
           money_test::TillListQuery{"all", "2024-02-01", "2024-01-29", "kargo", -1},
           money_test::TillListQuery{"all", "2024-02-01", "2024-01-29", "356789012345670", 500},
           money_test::TillListQuery{"all", "2024-02-01", "2024-01-29", "", 500},
       }) {
    SCOPED_TRACE("'" + query.needle + "' " + std::to_string(query.limit));
    const auto rows = select(shop, page, query.values());
    EXPECT_EQ(rows.dump(), money_test::till_list_from_whole_book(shop, query).dump());
    ASSERT_FALSE(rows.empty());
    if (query.needle == "kargo") {
      // Every note of the 598, and both rows of the phone whose model holds the word.
      EXPECT_EQ(rows[0]["kept_count"], 600);
      // kept_count tells how many rows match before the limit cuts the list, so it stays at 600
      // while 500 rows are returned. A search applied after the limit would find 380.
      EXPECT_EQ(rows.size(), query.limit < 0 ? 600u : 500u);
      EXPECT_EQ(rows[0]["note"], "Eski KARGO 598");
      if (query.limit < 0) {
        // The oldest match is the phone's purchase, whose note lacks the word. It is found through
        // the model "Kargo Kutulu".
        EXPECT_EQ(rows[599]["note"], "Telefon alışı");
      }
    } else if (query.needle != "") {
      // The IMEI matches the purchase and the sale, both older than all the generated rows. The
      // sale comes first, being half an hour newer.
      EXPECT_EQ(rows[0]["kept_count"], 2);
      EXPECT_EQ(rows[0]["note"], "Telefon satışı");
    } else {
      EXPECT_EQ(rows[0]["kept_count"], 720);
    }
  }
}

// Notes and labels with the dotted capital "İ", the dotless "ı", capitals of both, a final sigma and
// bytes that are not UTF-8: a search finds what the page's lower-casing would, nothing else.
TEST(TillPageRows, ASearchIgnoresCaseExactlyAsThePageLowerCases) {
  // SQLite's own lower() changes ASCII letters alone, so these searches need full Unicode
  // lower-casing. The expected matches are listed by hand and also held against the whole-book
  // computation.
  ShopDb shop;
  shop.exec("INSERT INTO brands (id, name) VALUES (90, 'IŞIK')");
  const auto dotted = shop.buy({.imei1 = "356789012345671", .model = "İPHONE 13"}, 1000);
  const auto lit = shop.buy({.imei1 = "356789012345672", .brand_id = 90, .model = "Kılıf"}, 2000);
  std::map<std::string, std::int64_t> id;
  id["dotted phone"] = shop.add_till_entry(
      {.direction = "out", .amount = 1000, .ref_type = "acquisition", .ref_id = dotted.acquisition_id, .note = "Telefon"});
  id["lit phone"] = shop.add_till_entry(
      {.direction = "out", .amount = 2000, .ref_type = "acquisition", .ref_id = lit.acquisition_id, .note = "Telefon"});
  id["İADE"] = shop.add_till_entry({.direction = "in", .amount = 1, .note = "[Diğer] İADE"});
  id["iade"] = shop.add_till_entry({.direction = "in", .amount = 2, .note = "[Diğer] iade"});
  id["ışık"] = shop.add_till_entry({.direction = "in", .amount = 3, .note = "[Kargo] ışık"});
  id["IŞIK"] = shop.add_till_entry({.direction = "in", .amount = 4, .note = "[Kargo] IŞIK"});
  id["ΟΔΟΣ"] = shop.add_till_entry({.direction = "in", .amount = 5, .note = "[Diğer] ΟΔΟΣ"});
  // The byte C4 opens a two-byte UTF-8 character, but "z" cannot continue one, so it stands alone
  // and is read as a single U+FFFD. The search for it below has to contain that same character.
  id["broken"] = shop.add_till_entry({.direction = "in", .amount = 6, .note = std::string("[Diğer] ak\xC4zz")});
  const auto page = statement("queries/till-page-rows.sql");
  struct Case {
    std::string needle;              // the search as the page lower-cases it
    std::vector<std::string> found;  // newest first
  };
  // Lower-casing "İ" gives "i" followed by the combining dot U+0307, the bytes CC 87, and plain
  // "I" gives "i", not the Turkish "ı". Some literals are split in two because a hex escape
  // swallows every hex digit after it: "\x87ade" would be read as one escape.
  const std::vector<Case> cases = {
      {"i\xCC\x87", {"İADE", "dotted phone"}},  // "İ"
      {"i\xCC\x87"
       "ade",
       {"İADE"}},                               // "İADE"
      {"iade", {"iade"}},                       // the dot stays: "İADE" is not "iade"
      {"iphone", {}},                           // nor "İPHONE" "iphone"
      {"i\xCC\x87phone 13", {"dotted phone"}},  // "İPHONE 13"
      {"\xC4\xB1", {"ışık", "lit phone"}},      // "ı": only the dotless letter itself
      {"\xC4\xB1\xC5\x9F\xC4\xB1k", {"ışık"}},  // "ışık"
      {"i\xC5\x9Fik", {"IŞIK", "lit phone"}},   // "IŞIK" lower-cases to "işik"
      {"i\xC5\x9Fik k\xC4\xB1l\xC4\xB1"
       "f",
       {"lit phone"}},                                 // a label's brand and model together
      {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", {"ΟΔΟΣ"}},  // "οδος": the final sigma is "ς"
      {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83", {}},        // never "σ"
      {"ak\xEF\xBF\xBDzz", {"broken"}},                // a stray byte is U+FFFD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle);
    const money_test::TillListQuery query{"all", "2026-01-01", "2025-12-29", c.needle, 500};
    const auto rows = select(shop, page, query.values());
    EXPECT_EQ(rows.dump(), money_test::till_list_from_whole_book(shop, query).dump());
    std::vector<std::int64_t> want;
    for (auto it = c.found.begin(); it != c.found.end(); ++it) want.push_back(id[*it]);
    // Sorting through reverse iterators puts the highest id first, which is the order the reply is
    // expected in, so the order of the names in a case does not affect the result.
    std::sort(want.rbegin(), want.rend());
    std::vector<std::int64_t> got;
    for (const auto& row : rows)
      if (!row["id"].is_null()) got.push_back(row["id"].get<std::int64_t>());
    EXPECT_EQ(got, want);
  }
}

// The five figures over rows of every method in both directions, today, earlier this month, at the
// month's edges, last year and tomorrow, held against the whole book's sums for several days.
TEST(TillPageFigures, TheFiveFiguresAreTheWholeBooksSums) {
  // The book is compared once while still empty, to fix what the figures are without any entry,
  // and then again after the rows are in.
  ShopDb shop;
  const auto figures = statement("queries/till-page-figures.sql");
  EXPECT_EQ(select(shop, figures, Json::array({"2026-03-18"})).dump(),
            money_test::till_figures_from_whole_book(shop, "2026-03-18").dump());
  // Both ends of the day, both ends of the month, the last second of February, the same day a year
  // earlier and the following day each get a row with its own amount, so one misplaced bound
  // changes a figure by an amount that can be traced to its row.
  shop.add_till_entry({.direction = "in", .method = "cash", .amount = 100003, .date = "2026-03-18 00:00:00"});
  shop.add_till_entry({.direction = "out", .method = "cash", .amount = 20011, .date = "2026-03-18 23:59:59"});
  shop.add_till_entry({.direction = "in", .method = "pos", .amount = 3007, .date = "2026-03-18 12:00:00"});
  shop.add_till_entry({.direction = "out", .method = "transfer", .amount = 409, .date = "2026-03-18 12:00:00"});
  shop.add_till_entry({.direction = "in", .method = "other", .amount = 53, .date = "2026-03-01 00:00:00"});
  shop.add_till_entry({.direction = "out", .method = "cash", .amount = 6, .date = "2026-03-31 23:59:59"});
  shop.add_till_entry({.direction = "in", .method = "cash", .amount = 700001, .date = "2026-02-28 23:59:59"});
  shop.add_till_entry({.direction = "out", .method = "pos", .amount = 80021, .date = "2025-03-18 10:00:00"});
  shop.add_till_entry({.direction = "in", .method = "transfer", .amount = 9000013, .date = "2026-03-19 08:00:00"});
  // The other days move the bounds over the same rows: on 19 March the row dated tomorrow becomes
  // today's, and 1 April has no entry on its day or in its month.
  for (const char* day : {"2026-03-18", "2026-03-19", "2026-03-01", "2026-02-28", "2025-03-18", "2026-04-01"}) {
    SCOPED_TRACE(day);
    const auto want = money_test::till_figures_from_whole_book(shop, day);
    EXPECT_EQ(select(shop, figures, Json::array({day})).dump(), want.dump());
  }
  // The fixture tells the five apart on its main day.
  const auto main = select(shop, figures, Json::array({"2026-03-18"}))[0];
  std::set<std::int64_t> values;
  for (const auto& [name, value] : main.items()) values.insert(value.get<std::int64_t>());
  EXPECT_EQ(values.size(), 5u) << main.dump();
}

TEST(ManualTillEntry, TheInterfacesInsertWritesAManualRowDatedNow) {
  ShopDb shop;
  const std::string insert =
      "INSERT INTO till_entries (direction, method, amount, ref_type, note) VALUES ($1, $2, $3, 'manual', $4)";
  // The first number of the reply is the count of rows written. The insert names no date, so the
  // table itself has to supply it.
  EXPECT_EQ(execute(shop, insert, Json::array({"out", "transfer", 150000, "[Kira] Temmuz"})).dump(), "[1,1]");
  // The last three digits are checks that print 1 when true: no reference, no creator, and a date
  // within five seconds of now. The stored date is local time, so "now" is shifted to local time
  // as well before the two are compared. Otherwise they would differ by the zone's offset.
  EXPECT_EQ(
      shop.text(
          "SELECT direction || '|' || method || '|' || amount || '|' || ref_type || '|' || note || '|' || "
          "(ref_id IS NULL) || (created_by IS NULL) || (abs(strftime('%s', date) - strftime('%s', 'now', 'localtime')) < 5) FROM till_entries"),
      "out|transfer|150000|manual|[Kira] Temmuz|111");
}

}  // namespace
