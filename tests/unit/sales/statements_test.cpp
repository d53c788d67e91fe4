// The statements of the checkout, the sales list, the warranty page and the pending-payments page
// against a shop database built by our migrations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "statements.h"

namespace sales_test {
namespace {

using test_support::ShopDb;

// Row order is kept, so comparing the result with a list of ids checks both which rows came back
// and how they were sorted. The column must hold a number in each row, as get throws on null or
// text.
std::vector<std::int64_t> column_of(const shell::sql::OrderedJson& rows, const char* column) {
  std::vector<std::int64_t> out;
  for (const auto& row : rows) out.push_back(row[column].get<std::int64_t>());
  return out;
}

class Statements : public ::testing::Test {
 protected:
  ShopDb shop;

  // Asks SQLite for the local date so many days from today. The offset may be negative: 30 gives
  // the modifier '30 days', and -1 gives '-1 days', which is yesterday.
  std::string day(int offset) { return *shop.text("SELECT date('now','localtime','" + std::to_string(offset) + " days')"); }
  // A phone bought for `price`, then sold; answers the sale id.
  std::int64_t sold(test_support::SaleRow sale, test_support::PhoneRow phone = {}, std::int64_t price = 1000000) {
    // The purchase has to come first, as the sale points to both the phone and the acquisition it
    // makes; ids the caller set in `sale` are overwritten. `price` is the purchase price only; the
    // selling price is `sale.price`.
    const auto bought = shop.buy(phone, price);
    sale.phone_id = bought.phone_id;
    sale.acquisition_id = bought.acquisition_id;
    return shop.add_sale(sale);
  }
};

TEST_F(Statements, SalesListSearchesTheLinkedContactsNameNotTheSnapshot) {
  const auto ayse = shop.add_contact({.type = "customer", .full_name = "Ayşe Kaya", .phone_number = "05320000000"});
  const auto linked =
      sold({.price = 1500000, .contact_id = ayse, .date = "2026-01-10 10:00:00", .contact_name = "Ayşe Kaya"},
           {.imei1 = "356938035643809", .brand_id = 1, .model = "iPhone 13"});
  // A one-letter buyer has no contact: the name is only the sale's snapshot.
  const auto snapshot = sold({.price = 1200000, .date = "2026-01-11 10:00:00", .contact_name = "K"},
                             {.imei1 = "356938035643817", .brand_id = 2, .model = "Galaxy S21"});
  const auto renamed_brand = *shop.text("SELECT name FROM brands WHERE id = 2");

  struct Case {
    std::string search;
    std::vector<std::int64_t> ids;
  };
  // The expected ids are newest sale first, so the empty search, which turns the filter off, gives
  // the sale of the 11th before that of the 10th. "Apple iPhone" matches only if brand and model
  // are joined by a space before the comparison, and "643817" is the end of the second phone's
  // IMEI.
  const std::vector<Case> cases = {
      {"", {snapshot, linked}}, {"Ayşe", {linked}},         {"kaya", {linked}},  // LIKE folds ASCII case
      {"K", {linked}},  // the snapshot "K" is not searched; "Kaya" matches
      {"643817", {snapshot}},   {"Apple iPhone", {linked}}, {renamed_brand + " Galaxy", {snapshot}},
      {"Galaxy", {snapshot}},   {"yok böyle", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(column_of(bridge_select(shop, sales_list_sql(), search_values(c.search)), "id"), c.ids)
        << "search: " << c.search;
  }
}

TEST_F(Statements, SalesListRowCarriesLabelNameProfitAndOnlyALiveWarranty) {
  const auto contact = shop.add_contact({.type = "customer", .full_name = "Mehmet Demir"});
  // The commission is 1500000 * 239 / 10000 = 35850. The profit checked below is the price less
  // this amount and the purchase price: 1500000 - 35850 - 1000000 = 464150.
  const auto with_contact = sold({.price = 1500000,
                                  .contact_id = contact,
                                  .payment_method = "pos",
                                  .commission_type = "percent",
                                  .commission_value = 239,
                                  .commission_amount = 35850,
                                  .date = "2026-03-01 09:00:00"},
                                 {.brand_id = 1, .model = "iPhone 13"}, 1000000);
  // A model without a brand here and a brand without a model in the next sale: in SQL, NULL joined
  // to text is NULL, so both labels fall back to the phone's number.
  const auto nameless = sold({.price = 900000, .amount_paid = 100000, .date = "2026-03-02 09:00:00"},
                             {.brand_id = std::nullopt, .model = "X"});
  const auto voided = sold({.price = 800000, .date = "2026-03-03 09:00:00"}, {.brand_id = 1, .model = std::nullopt});
  const auto deleted = sold({.price = 700000, .date = "2026-03-04 09:00:00"});
  shop.exec("UPDATE sales SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(deleted));
  // This warranty is live. The one inserted next has voided_at set, so its sale must still be
  // listed, but with null warranty fields: the join may not drop the sale.
  shop.exec("INSERT INTO warranties (sale_id, type, months, start_date, end_date) VALUES (" + std::to_string(with_contact) +
            ", 'store', 6, '2026-03-01', '2026-09-01')");
  shop.exec("INSERT INTO warranties (sale_id, type, months, start_date, end_date, voided_at) VALUES (" +
            std::to_string(voided) + ", 'store', 3, '2026-03-03', '2026-06-03', '2026-03-05 10:00:00')");

  const auto rows = bridge_select(shop, sales_list_sql(), search_values(""));
  // The deleted sale has the latest date, so it would come first if it were not left out. This is
  // an ASSERT because rows[0] to rows[2] are read below.
  ASSERT_EQ(column_of(rows, "id"), (std::vector<std::int64_t>{voided, nameless, with_contact}));
  std::vector<std::string> columns;
  for (const auto& [key, value] : rows[0].items()) columns.push_back(key);
  EXPECT_EQ(columns, (std::vector<std::string>{"id", "date", "phone_id", "price", "amount_paid", "payment_method",
                                               "commission_amount", "imei1", "label", "customer_name", "net_profit",
                                               "warranty_months", "warranty_type"}));

  const auto& v = rows[0];
  EXPECT_EQ(v["label"], "Telefon #" + std::to_string(v["phone_id"].get<std::int64_t>()));
  EXPECT_TRUE(v["warranty_months"].is_null()) << "a voided warranty is not joined";
  EXPECT_TRUE(v["customer_name"].is_null());

  const auto& n = rows[1];
  EXPECT_EQ(n["label"], "Telefon #" + std::to_string(n["phone_id"].get<std::int64_t>()));
  EXPECT_EQ(n["amount_paid"], 100000);

  const auto& c = rows[2];
  EXPECT_EQ(c["label"], "Apple iPhone 13");
  EXPECT_EQ(c["customer_name"], "Mehmet Demir");
  EXPECT_EQ(c["net_profit"], 1500000 - 35850 - 1000000);
  EXPECT_EQ(c["commission_amount"], 35850);
  EXPECT_EQ(c["warranty_months"], 6);
  EXPECT_EQ(c["warranty_type"], "store");
}

TEST_F(Statements, SalesListShowsTheNewestThreeHundred) {
  const auto bought = shop.buy({}, 100000);
  // One statement adds 310 sales of the same phone, an hour apart: sale i is dated i hours after
  // midnight on 1 January 2026.
  shop.exec(
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 310) "
      "INSERT INTO sales (phone_id, acquisition_id, price, amount_paid, payment_method, date) "
      "SELECT " +
      std::to_string(bought.phone_id) + ", " + std::to_string(bought.acquisition_id) +
      ", 150000, 150000, 'cash', datetime('2026-01-01', '+' || i || ' hours') FROM k");
  const auto rows = bridge_select(shop, sales_list_sql(), search_values(""));
  ASSERT_EQ(rows.size(), 300u);
  // The newest is i = 310, and 310 hours are 12 days and 22 hours. The limit of 300 drops i = 1 to
  // 10, so the oldest row kept is i = 11, at 11:00 on the first day.
  EXPECT_EQ(rows.front()["date"], "2026-01-13 22:00:00");
  EXPECT_EQ(rows.back()["date"], "2026-01-01 11:00:00");
}

// The list in its plainest form: one pass that joins and sorts every live sale. The page's
// statement, which picks its 300 before it looks up their profit, must give exactly these rows in
// this order, ties of one date and the cut at 300 included.
constexpr const char* kPlainSalesList = R"(SELECT s.id, s.date, s.phone_id, s.price, s.amount_paid, s.payment_method,
       s.commission_amount, p.imei1, COALESCE(b.name || ' ' || p.model, 'Telefon #' || p.id) AS label,
       COALESCE(s.contact_name, c.full_name) AS customer_name,
       (SELECT vp.net_profit FROM v_phone_profit vp WHERE vp.sale_id = s.id) AS net_profit,
       w.months AS warranty_months, w.type AS warranty_type
FROM sales s
JOIN phones p ON p.id = s.phone_id
LEFT JOIN brands b ON b.id = p.brand_id
LEFT JOIN contacts c ON c.id = s.contact_id
LEFT JOIN warranties w ON w.sale_id = s.id AND w.voided_at IS NULL
WHERE s.deleted_at IS NULL
  AND ($1 = '' OR p.imei1 LIKE $2 OR (b.name || ' ' || p.model) LIKE $2 OR c.full_name LIKE $2)
ORDER BY s.date DESC
LIMIT 300)";

TEST_F(Statements, SalesListGivesThePlainListsRowsInItsOrderWithTiesOfOneDate) {
  // 340 sales over 40 phones of two brands, eight on each date, every ninth deleted, a few with a
  // customer: the cut at 300 falls inside a date's eight.
  shop.exec("INSERT INTO contacts (id, full_name, phone_number) VALUES (1, 'Ayşe Yılmaz', '05321112233')");
  // Each purchase price differs, so a profit looked up for the wrong phone would change the row.
  // Only phones with an even i get brand 1, which the search for "Apple" relies on; the others
  // have no brand.
  for (int i = 0; i < 40; ++i) {
    shop.buy({.imei1 = "3569380356" + std::to_string(10000 + i),
              .brand_id = i % 2 == 0 ? std::optional<std::int64_t>(1) : std::nullopt},
             100000 + i);
  }
  // The integer division i / 8 gives eight sales the same hour, and (i * 7) % 40 reaches all 40
  // phones because 7 and 40 share no factor; it counts from the lowest id, so the phones' ids must
  // be consecutive. Deleting i % 9 = 4 removes 38 of 340 and leaves 302 live. The oldest hour
  // holds seven live sales, as i = 4 is deleted, and the limit keeps five of them.
  shop.exec(
      "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 339) "
      "INSERT INTO sales (phone_id, acquisition_id, contact_id, price, amount_paid, payment_method, date, deleted_at) "
      "SELECT a.phone_id, a.id, CASE WHEN i % 5 = 0 THEN 1 END, 150000 + i, 150000, 'cash', "
      "datetime('2026-01-01', '+' || (i / 8) || ' hours'), CASE WHEN i % 9 = 4 THEN '2026-02-01 10:00:00' END "
      "FROM k JOIN acquisitions a ON a.phone_id = (SELECT MIN(id) FROM phones) + (i * 7) % 40");
  // The empty search runs unfiltered, "Apple" matches through the brand, "Ayşe" through the
  // contact on each fifth sale, and the last text through ten IMEIs, those ending in 10010 to
  // 10019.
  for (const auto& search : {"", "Apple", "Ayşe", "35693803561001"}) {
    const auto want = bridge_select(shop, kPlainSalesList, search_values(search));
    const auto got = bridge_select(shop, sales_list_sql(), search_values(search));
    // Comparing the dumped text checks values, column names, column order and row order at once.
    EXPECT_EQ(got.dump(), want.dump()) << "search \"" << search << "\"";
    if (std::string(search).empty()) {
      EXPECT_EQ(got.size(), 300u);
    }
  }
}

TEST_F(Statements, SaleStockListsSellablePhonesWithTheirCostsNewestFirst) {
  const auto in_stock =
      shop.buy({.imei1 = "356938035643809", .brand_id = 1, .model = "iPhone 13", .color = "Mavi"}, 1000000);
  shop.add_expense({.phone_id = in_stock.phone_id, .acquisition_id = in_stock.acquisition_id, .amount = 50050});
  // This deleted expense must not count: the total cost expected below is 1000000 + 50050 =
  // 1050050.
  shop.add_expense({.phone_id = in_stock.phone_id,
                    .acquisition_id = in_stock.acquisition_id,
                    .amount = 99999,
                    .deleted_at = "2026-01-01 00:00:00"});
  const auto reserved = shop.buy(
      {.imei1 = "356938035643817", .brand_id = 2, .model = "Galaxy A54", .color = "Siyah", .status = "reserved"}, 800000);
  // From here on come phones that the list must leave out: sold, scrapped, deleted, and one whose
  // purchase is deleted though the phone itself is not.
  const auto sold_phone = shop.buy({.status = "sold"}, 500000);
  const auto scrap = shop.buy({.status = "scrap"}, 500000);
  const auto deleted = shop.buy({}, 500000);
  shop.exec("UPDATE phones SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(deleted.phone_id));
  const auto dropped_purchase = shop.buy({}, 500000);
  shop.exec("UPDATE acquisitions SET deleted_at = datetime('now','localtime') WHERE id = " +
            std::to_string(dropped_purchase.acquisition_id));
  const auto samsung = *shop.text("SELECT name FROM brands WHERE id = 2");

  struct Case {
    std::string search;
    std::vector<std::int64_t> ids;
  };
  // `reserved` was bought after `in_stock`, so newest first puts it ahead. "siyah" finds the
  // colour "Siyah", so the colour is searched as well, with ASCII case ignored.
  const std::vector<Case> cases = {
      {"", {reserved.phone_id, in_stock.phone_id}},
      {"643809", {in_stock.phone_id}},
      {"Apple iPhone", {in_stock.phone_id}},
      {samsung, {reserved.phone_id}},
      {"siyah", {reserved.phone_id}},
      {"Galaxy", {reserved.phone_id}},
      {"Nokia", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(column_of(bridge_select(shop, sale_stock_sql(), search_values(c.search)), "id"), c.ids)
        << "search: " << c.search;
  }

  const auto rows = bridge_select(shop, sale_stock_sql(), search_values("643809"));
  ASSERT_EQ(rows.size(), 1u);
  // Storage, grade and region are not set above, so 128, "İyi" and "domestic" come from defaults,
  // and changing those changes this text. The dump also fixes the column order.
  EXPECT_EQ(rows[0].dump(),
            "{\"id\":" + std::to_string(in_stock.phone_id) +
                ",\"label\":\"Apple iPhone 13\",\"imei1\":\"356938035643809\",\"storage_gb\":128,\"color\":\"Mavi\","
                "\"cosmetic_grade\":\"İyi\",\"region\":\"domestic\",\"purchase_price\":1000000,\"total_cost\":1050050,"
                "\"warranty_until\":null}");

  // The one-phone lookup answers the same row, and also for a phone that has been sold since.
  EXPECT_EQ(bridge_select(shop, sale_phone_sql(), shell::sql::Json::array({in_stock.phone_id})), rows);
  EXPECT_EQ(column_of(bridge_select(shop, sale_phone_sql(), shell::sql::Json::array({sold_phone.phone_id})), "id"),
            std::vector<std::int64_t>{sold_phone.phone_id});
  EXPECT_EQ(column_of(bridge_select(shop, sale_phone_sql(), shell::sql::Json::array({scrap.phone_id})), "id"),
            std::vector<std::int64_t>{scrap.phone_id});
  EXPECT_TRUE(bridge_select(shop, sale_phone_sql(), shell::sql::Json::array({9999})).empty());
}

TEST_F(Statements, SaleStockStopsAtSixty) {
  for (int i = 0; i < 65; ++i) shop.buy({}, 100000 + i);
  const auto rows = bridge_select(shop, sale_stock_sql(), search_values(""));
  ASSERT_EQ(rows.size(), 60u);
  EXPECT_GT(rows.front()["id"].get<std::int64_t>(), rows.back()["id"].get<std::int64_t>());
  // The limit of 60 must drop the five oldest phones, so the highest id has to stay and come
  // first.
  EXPECT_EQ(rows.front()["id"], shop.scalar("SELECT MAX(id) FROM phones"));
}

TEST_F(Statements, WarrantyListsRunningWarrantiesOfUnsoldPhonesSoonestFirst) {
  struct Phone {
    const char* name;
    int ends_in;  // days from today
    const char* status;
    bool full;  // in the full list
    bool soon;  // in the 30-day list
  };
  // Both bounds are inclusive: a warranty that ends today still runs, and one that ends in exactly
  // 30 days is in the short list. Yesterday is in neither list and 31 days only in the full one.
  // Of the statuses tried, only "sold" keeps a running warranty out.
  const std::vector<Phone> phones = {
      {"ends in 31 days", 31, "in_stock", true, false},
      {"ends in 30 days", 30, "in_stock", true, true},
      {"ends today", 0, "in_stock", true, true},
      {"ended yesterday", -1, "in_stock", false, false},
      {"sold, ends in 10 days", 10, "sold", false, false},
      {"returned, ends in 10 days", 10, "returned", true, true},
      {"scrap, ends in 5 days", 5, "scrap", true, true},
      {"reserved, ends in 200 days", 200, "reserved", true, false},
      {"consigned, ends in 20 days", 20, "consigned", true, true},
  };
  // The pointers go into `phones`, so that vector may not grow or go away while this map is in
  // use.
  std::map<std::int64_t, const Phone*> by_id;
  for (const auto& phone : phones) {
    const auto id = shop.add_phone({.status = phone.status, .warranty_until = day(phone.ends_in)});
    by_id[id] = &phone;
  }
  // Neither this phone nor the one without a warranty date goes into by_id, so if either were
  // listed, at() below would throw and the test would fail.
  const auto deleted = shop.add_phone({.warranty_until = day(3)});
  shop.exec("UPDATE phones SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(deleted));
  shop.add_phone({.warranty_until = std::nullopt});

  for (const bool soon : {false, true}) {
    const auto rows = bridge_select(shop, warranty_sql(), shell::sql::Json::array({soon ? 1 : 0}));
    std::vector<std::string> listed;
    std::string previous;
    for (const auto& row : rows) {
      listed.push_back(by_id.at(row["phone_id"].get<std::int64_t>())->name);
      const auto until = row["warranty_until"].get<std::string>();
      EXPECT_LE(previous, until) << "soonest end first";
      previous = until;
    }
    std::vector<std::string> expected;
    std::vector<std::pair<int, std::string>> wanted;
    for (const auto& phone : phones) {
      if (soon ? phone.soon : phone.full) wanted.emplace_back(phone.ends_in, phone.name);
    }
    // Sorting the pairs orders them by days left. The only equal numbers are the two tens, and the
    // sold phone is in neither list, so names never decide. The short list becomes 0, 5, 10, 20,
    // 30; the full one goes on with 31 and 200.
    std::sort(wanted.begin(), wanted.end());
    for (const auto& [_, name] : wanted) expected.push_back(name);
    EXPECT_EQ(listed, expected) << (soon ? "30-day list" : "full list");
  }

  const auto rows = bridge_select(shop, warranty_sql(), shell::sql::Json::array({0}));
  std::vector<std::string> columns;
  for (const auto& [key, value] : rows[0].items()) columns.push_back(key);
  EXPECT_EQ(columns, (std::vector<std::string>{"phone_id", "label", "imei1", "warranty_until"}));
}

TEST_F(Statements, PendingPaymentsListsOpenSalesInEitherOrder) {
  const auto contact = shop.add_contact({.type = "customer", .full_name = "Zeynep Ak", .phone_number = "05551112233"});
  // No name is given for this sale itself, so the customer name and phone expected below must come
  // from the linked contact. The next sale is the reverse: it has its own name and phone but no
  // contact.
  const auto small =
      sold({.price = 1000000, .amount_paid = 900000, .contact_id = contact}, {.brand_id = 1, .model = "iPhone 12"});
  const auto large = sold({.price = 3000000, .amount_paid = 500000, .contact_name = "Ali", .contact_phone = "05320001122"});
  const auto middle = sold({.price = 2000000, .amount_paid = 1000000}, {.brand_id = std::nullopt});
  sold({.price = 1000000});  // fully paid
  // 999999 of this sale is still open, so only its deletion keeps it out of the list.
  const auto deleted = sold({.price = 1000000, .amount_paid = 1});
  shop.exec("UPDATE sales SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(deleted));

  EXPECT_EQ(column_of(bridge_select(shop, pending_payments_sql(true), shell::sql::Json::array()), "id"),
            (std::vector<std::int64_t>{small, middle, large}));
  const auto rows = bridge_select(shop, pending_payments_sql(false), shell::sql::Json::array());
  ASSERT_EQ(column_of(rows, "id"), (std::vector<std::int64_t>{large, middle, small}));
  // Remaining is the price less the amount paid: 3000000 - 500000 = 2500000, 2000000 - 1000000 =
  // 1000000 and 1000000 - 900000 = 100000.
  EXPECT_EQ(column_of(rows, "remaining"), (std::vector<std::int64_t>{2500000, 1000000, 100000}));

  EXPECT_EQ(rows[0]["customer_name"], "Ali");
  EXPECT_EQ(rows[0]["customer_phone"], "05320001122");
  EXPECT_TRUE(rows[1]["customer_name"].is_null());
  EXPECT_EQ(rows[1]["label"], "Telefon #" + std::to_string(rows[1]["phone_id"].get<std::int64_t>()));
  EXPECT_EQ(rows[2]["customer_name"], "Zeynep Ak");
  EXPECT_EQ(rows[2]["customer_phone"], "05551112233");
  EXPECT_EQ(rows[2]["label"], "Apple iPhone 12");
  std::vector<std::string> columns;
  for (const auto& [key, value] : rows[0].items()) columns.push_back(key);
  EXPECT_EQ(columns, (std::vector<std::string>{"id", "phone_id", "customer_name", "customer_phone", "label", "price",
                                               "amount_paid", "remaining"}));
}

}  // namespace
}  // namespace sales_test
