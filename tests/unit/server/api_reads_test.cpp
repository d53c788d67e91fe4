// The stock and money reads over a migrated shop: which rows each answers, the query rules, and
// the frame of every failure.
#include <unistd.h>

#include <functional>

#include "server/api_fixture.h"
#include "server/frame_fixture.h"

namespace api_test {
namespace {

using namespace server::api;

// Collects one integer column in the order the rows arrived, so a comparison with a list of ids
// checks the sorting as well as the membership. A row without the key, or with null under it,
// throws and fails the test.
std::vector<std::int64_t> ids_of(const Json& rows, const char* key = "id") {
  std::vector<std::int64_t> ids;
  for (const auto& row : rows) ids.push_back(row.at(key).get<std::int64_t>());
  return ids;
}

// The same reader decides whether a query number counts at all, so its edges matter to the filters
// and limits tested further down. One leading sign and leading zeros are read, as "007" gives 7. A
// blank on either side, a second sign, a fraction or an exponent gives no value, and so does a
// number one past either end of the range, which is neither wrapped nor clamped.
TEST(StrictInteger, ReadsOnlyASignedRunOfDigitsWithin64Bits) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"7", 7},
      {"+15", 15},
      {"-7", -7},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"1 5", std::nullopt},
      {"+-7", std::nullopt},
      {"--7", std::nullopt},
      {"7a", std::nullopt},
      {"abc", std::nullopt},
      {"1e3", std::nullopt},
      {"12.0", std::nullopt},
      {"0x10", std::nullopt},
  };
  // The text is printed between quotes so that a failing case with a blank or an empty text can be
  // told from its neighbours.
  for (const auto& c : cases) EXPECT_EQ(strict_integer(c.text), c.value) << '"' << c.text << '"';
}

// A small shop: phones in every status, tags and colours for the search rules.
class StockReads : public ApiShop {
 protected:
  // Ids of the phones SetUp creates, named after the state each one is in. The expected lists
  // below are written with these names, not with numbers.
  std::int64_t in_stock, reserved, consigned, sold, deleted, returned, no_purchase;
  std::int64_t samsung;

  // The order of these inserts is part of the tests. Ids grow as rows are added and the list is
  // newest first, so the expected lists name the phones in the reverse of this order, from
  // no_purchase down to in_stock. A phone inserted in the middle would have to be added at the
  // matching place in those lists.
  void SetUp() override {
    // The brand rows come with the migrated shop, so the id is looked up by name and no brand is
    // inserted here.
    samsung = shop.scalar("SELECT id FROM brands WHERE name = 'Samsung'");
    in_stock = shop.buy({.imei1 = "356789012345678", .color = "Mavi", .etiket_numarasi = "12"}, 1000000).phone_id;
    reserved =
        shop.buy({.brand_id = samsung, .model = "Galaxy S21", .status = "reserved", .etiket_numarasi = "112"}, 800000)
            .phone_id;
    consigned =
        shop.buy({.brand_id = samsung, .model = "A52", .status = "consigned", .etiket_numarasi = "A12B"}, 300000).phone_id;
    // Stays out of the lists, even under the "sold" tab, but can still be read by its id.
    sold = shop.buy({.status = "sold", .etiket_numarasi = "99"}, 500000).phone_id;
    // The tag contains "12", so this phone would turn up in the tag searches if the list forgot to
    // leave out deleted rows. The purchase is made first and the row is then marked as deleted,
    // with its status untouched.
    deleted = shop.buy({.model = "iPhone 11", .etiket_numarasi = "120"}, 500000).phone_id;
    shop.exec("UPDATE phones SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(deleted));
    // Has no brand, which tests that a NULL brand does not turn the joined search text into NULL
    // and hide the phone. The upper case "ABC" in the colour is there for the search that types it
    // in lower case.
    returned =
        shop.buy({.brand_id = std::nullopt, .model = "Redmi", .color = "koyu ABC renk", .status = "returned"}, 200000)
            .phone_id;
    // Added without a purchase, so it has no current acquisition and its cost is null, not zero.
    no_purchase = shop.add_phone({.model = "Nokia 3310", .status = "scrap"});
  }

  std::vector<std::int64_t> phones(Query query) { return ids_of(body_of(list_phones(pool(), query))); }
};

// A known tab with nothing to show, "sold", is an empty list, while an unknown one is a 400. That
// keeps a mistyped tab from looking like an empty shop. The match is exact: other letter case,
// surrounding blanks and comma-joined names are refused.
TEST_F(StockReads, TabsListTheirStatusNewestFirstAndRefuseAnyOtherText) {
  struct Case {
    std::optional<std::string> tab;  // nullopt: no key
    std::vector<std::int64_t> ids;
  };
  const std::vector<Case> listed = {
      {std::nullopt, {no_purchase, returned, consigned, reserved, in_stock}},
      {"all", {no_purchase, returned, consigned, reserved, in_stock}},
      {"in_stock", {in_stock}},
      {"reserved", {reserved}},
      {"consigned", {consigned}},
      {"returned", {returned}},
      {"scrap", {no_purchase}},
      {"sold", {}},
  };
  for (const auto& c : listed) {
    Query query;
    // The key is set only when the case has a text, because a missing tab means "all" while an
    // empty one is refused.
    if (c.tab) query["tab"] = *c.tab;
    EXPECT_EQ(phones(query), c.ids) << c.tab.value_or("(absent)");
  }
  for (const char* tab : {"IN_STOCK", "", " all", "all ", "deleted", "in_stock,reserved"}) {
    EXPECT_EQ(error_of(list_phones(pool(), {{"tab", tab}})), (ApiError{"Gecersiz sekme.", 400})) << tab;
  }
}

// Both filters trim their text and look for it anywhere in the column. When several are given, a
// phone has to pass them all: tag "12" alone finds consigned, reserved and in_stock, and adding
// the search "samsung" drops in_stock, which is an Apple. A search of blanks is empty after
// trimming and filters nothing.
TEST_F(StockReads, SearchAndTagMatchTrimmedSubstrings) {
  struct Case {
    Query query;
    std::vector<std::int64_t> ids;
  };
  const std::vector<Case> cases = {
      {{{"search", " iphone "}}, {in_stock}},         // brand and model joined: "Apple iPhone 13"
      {{{"search", "apple iphone 13"}}, {in_stock}},  // across the joining blank, ASCII case folded
      {{{"search", "galaxy"}}, {reserved}},
      {{{"search", "abc"}}, {returned}},     // the colour
      {{{"search", "901234"}}, {in_stock}},  // a run of the first IMEI
      {{{"search", " Redmi"}}, {returned}},  // no brand: '' || ' ' || model
      {{{"search", "   "}}, {no_purchase, returned, consigned, reserved, in_stock}},
      {{{"search", "nothing like it"}}, {}},
      {{{"tag", "12"}}, {consigned, reserved, in_stock}},  // 12, 112, A12B; the deleted 120 is not listed
      {{{"tag", " 112 "}}, {reserved}},
      {{{"tag", "a12"}}, {consigned}},
      {{{"tag", "1_b"}}, {consigned}},  // "_" stands for any one character
      {{{"tag", "12"}, {"tab", "reserved"}}, {reserved}},
      {{{"tag", "12"}, {"search", "samsung"}}, {consigned, reserved}},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& [k, v] : c.query) label += k + "=" + v + " ";
    EXPECT_EQ(phones(c.query), c.ids) << label;
  }
}

TEST_F(StockReads, PhoneRowsCarryTheirCostAndEveryColumn) {
  // The expense is tied to the phone's current acquisition as well as to the phone, so it belongs
  // to the purchase whose cost the row reports.
  shop.add_expense(
      {.phone_id = in_stock,
       .acquisition_id = shop.scalar("SELECT current_acquisition_id FROM phones WHERE id = " + std::to_string(in_stock)),
       .amount = 25000});
  const Json row = body_of(get_phone(pool(), in_stock));
  // The whole key list is compared, so a column added to or dropped from the reply fails here and
  // has to be a deliberate change. The keys come out in alphabetical order because the JSON object
  // keeps them sorted, whatever the order in the SELECT.
  std::vector<std::string> keys;
  for (const auto& item : row.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"battery_health", "brand_name", "color", "cosmetic_grade", "current_acquisition_id",
                                      "etiket_numarasi", "id", "imei1", "imei2", "model_name", "notes", "region", "status",
                                      "storage_gb", "total_cost", "warranty_until"}));
  EXPECT_EQ(row["brand_name"], "Apple");
  EXPECT_EQ(row["model_name"], "iPhone 13");
  // The purchase price plus the expense: 1000000 + 25000.
  EXPECT_EQ(row["total_cost"], 1025000);
  EXPECT_TRUE(row["imei2"].is_null());

  // Without a purchase there is nothing to add up. Null tells the client that the cost is unknown,
  // where 0 would read as a phone that was free.
  const Json bare = body_of(get_phone(pool(), no_purchase));
  EXPECT_TRUE(bare["total_cost"].is_null());
  EXPECT_TRUE(bare["current_acquisition_id"].is_null());
  // The list and the single read are the same row.
  const Json list = body_of(list_phones(pool(), {}));
  // in_stock was inserted first, so in a newest-first list it is the last row.
  EXPECT_EQ(list.back(), body_of(get_phone(pool(), in_stock)));
}

// The single read is wider than the list: it finds a sold phone, which no tab shows. A deleted
// phone gets the same 404 and text as an id that never existed, and the extreme ids are ordinary
// misses, not errors.
TEST_F(StockReads, OnePhoneIsFoundSoldButNotDeletedOrMissing) {
  EXPECT_EQ(body_of(get_phone(pool(), sold))["status"], "sold");
  for (std::int64_t id : {deleted, std::int64_t{999999}, std::int64_t{-1}, INT64_MAX}) {
    EXPECT_EQ(error_of(get_phone(pool(), id)), (ApiError{"Telefon bulunamadi.", 404})) << id;
  }
}

TEST_F(StockReads, StatusCountsLeaveOutSoldAndDeletedPhones) {
  // A second reserved phone, so that one group counts 2 and a query that merely listed the
  // statuses could not pass.
  shop.add_phone({.status = "reserved"});
  std::map<std::string, std::int64_t> counted;
  for (const auto& row : body_of(status_counts(pool()))) counted[row.at("status")] = row.at("n");
  // Exact equality also shows that sold has no entry at all, not an entry with zero. The deleted
  // phone was in stock, so in_stock would be 2 if deleted rows were counted.
  EXPECT_EQ(counted, (std::map<std::string, std::int64_t>{
                         {"consigned", 1}, {"in_stock", 1}, {"reserved", 2}, {"returned", 1}, {"scrap", 1}}));
}

TEST_F(StockReads, BrandsComeInSortOrder) {
  const Json brands = body_of(list_brands(pool()));
  // The size has to match before the loop and the first row are looked at; a missing brand stops
  // the test here.
  ASSERT_EQ(static_cast<std::int64_t>(brands.size()), shop.count("brands"));
  for (std::size_t i = 1; i < brands.size(); ++i) {
    // Neighbours may share a sort_order, so the comparison allows equal values and says nothing
    // about the order within a tie.
    EXPECT_LE(brands[i - 1]["sort_order"].get<std::int64_t>(), brands[i]["sort_order"].get<std::int64_t>());
  }
  EXPECT_EQ(brands[0].size(), 3u);
}

// A filter that cannot be read is dropped and the whole list comes back, while a readable id that
// matches nothing gives an empty list. So "abc" answers all three live expenses and "424242"
// answers none.
TEST_F(StockReads, ExpenseFiltersTakeOnlyStrictIntegers) {
  // Reads the purchase a phone currently belongs to, since an expense needs both ids.
  auto acquisition = [&](std::int64_t phone) {
    return shop.scalar("SELECT current_acquisition_id FROM phones WHERE id = " + std::to_string(phone));
  };
  const auto a = shop.add_expense(
      {.phone_id = in_stock, .acquisition_id = acquisition(in_stock), .amount = 100, .date = "2026-01-02 10:00:00"});
  const auto b = shop.add_expense(
      {.phone_id = reserved, .acquisition_id = acquisition(reserved), .amount = 200, .date = "2026-01-03 10:00:00"});
  // Shares its date to the second with the first expense, so the two can only be ordered by id.
  // The higher id comes first.
  const auto c = shop.add_expense(
      {.phone_id = in_stock, .acquisition_id = acquisition(in_stock), .amount = 300, .date = "2026-01-02 10:00:00"});
  shop.add_expense(
      {.phone_id = in_stock, .acquisition_id = acquisition(in_stock), .amount = 400, .deleted_at = "2026-01-05 10:00:00"});
  const std::string phone = std::to_string(in_stock);
  struct Case {
    Query query;
    std::vector<std::int64_t> ids;
  };
  // The last case gives one phone together with another phone's acquisition. Both filters are
  // valid and both apply, so no row passes.
  const std::vector<Case> cases = {
      {{}, {b, c, a}},  // date descending, then id descending; the deleted one never
      {{{"phoneId", phone}}, {c, a}},
      {{{"phoneId", "+" + phone}}, {c, a}},     // %2B decoded
      {{{"phoneId", " " + phone}}, {b, c, a}},  // an unencoded "+" decodes to a blank: ignored
      {{{"phoneId", "abc"}}, {b, c, a}},
      {{{"phoneId", ""}}, {b, c, a}},
      {{{"phoneId", "99999999999999999999"}}, {b, c, a}},
      {{{"phoneId", "424242"}}, {}},
      {{{"acquisitionId", std::to_string(acquisition(reserved))}}, {b}},
      {{{"phoneId", phone}, {"acquisitionId", std::to_string(acquisition(reserved))}}, {}},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& [k, v] : c.query) label += k + "=" + v + " ";
    EXPECT_EQ(ids_of(body_of(list_expenses(pool(), c.query))), c.ids) << label;
  }
  // Row 0 for this phone is the newer of the two expenses with the same date. The deleted_at key
  // is sent although listed rows always have it null.
  const Json one = body_of(list_expenses(pool(), {{"phoneId", phone}}))[0];
  EXPECT_EQ(one.size(), 10u);
  EXPECT_TRUE(one["deleted_at"].is_null());
}

TEST_F(ApiShop, ListsStopAt500Rows) {
  // Five rows more than the list may return, written in one statement. The ids are consecutive,
  // which the arithmetic on the last row below depends on.
  shop.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 505) "
      "INSERT INTO phones (brand_id, model, status, ownership) SELECT 1, 'Toplu ' || i, 'in_stock', 'stock' FROM n");
  const Json rows = body_of(list_phones(pool(), {}));
  // This must stop the test on a shorter list, because rows[499] on a constant array has no bounds
  // check.
  ASSERT_EQ(rows.size(), 500u);
  EXPECT_EQ(rows[0]["id"], shop.scalar("SELECT MAX(id) FROM phones"));
  // The limit has to cut off the oldest rows, not the newest. If the highest id is 505, the 500
  // rows run from 505 down to 505 - 499 = 6.
  EXPECT_EQ(rows[499]["id"], shop.scalar("SELECT MAX(id) FROM phones") - 499);

  // Expenses refer to a phone and a purchase, so one real purchase is made first and all 502
  // expenses hang on it.
  const auto phone = shop.buy({}, 1000);
  shop.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 502) "
      "INSERT INTO expenses (phone_id, acquisition_id, category, amount) SELECT " +
      std::to_string(phone.phone_id) + ", " + std::to_string(phone.acquisition_id) + ", 'Ekran', i FROM n");
  EXPECT_EQ(body_of(list_expenses(pool(), {})).size(), 500u);
}

// ---- money ----

TEST_F(ApiShop, AnEmptyShopAnswersZeroCountsNullSumsAndEmptyLists) {
  // In SQL a SUM over no rows is NULL while a COUNT is 0, and the replies pass that difference on.
  // Clients therefore have to accept null in the money fields. stock_value is the exception among
  // the amounts here and answers 0.
  const Json kpis = body_of(dashboard(pool()));
  EXPECT_EQ(kpis, Json::parse(R"({"cash_balance":null,"month_profit":null,"pending_collection":null,
      "pending_warranty":0,"stock_count":0,"stock_value":0,"today_profit":null,"today_sales_count":0,
      "today_sales_total":null,"total_phones":0,"warranty_soon":0,"week_profit":null})"));
  EXPECT_EQ(body_of(monthly_profit(pool())).dump(), R"({"firstSaleDate":null,"months":[]})");
  EXPECT_EQ(body_of(till_summary(pool())), Json::parse(R"({"cash_balance":null,"month_expense":null,
      "month_income":null,"today_expense":null,"today_income":null})"));
  EXPECT_EQ(body_of(daily_report(pool())), Json::parse(R"({"daily_profit":null,"daily_revenue":null,
      "pos_commission":null,"sales_count":0,"total_expenses":null,"total_stock":0})"));
  // The calls are wrapped in functions so that each runs inside the loop, next to the name that
  // its failure prints. The brand list is not among them, because a migrated shop already has
  // brands.
  const std::pair<const char*, std::function<Answer()>> lists[] = {
      {"daily", [&] { return daily_profit(pool()); }},         {"recent", [&] { return recent_activity(pool(), {}); }},
      {"entries", [&] { return till_entries(pool()); }},       {"warranty", [&] { return warranty(pool(), {}); }},
      {"pending", [&] { return pending_payments(pool()); }},   {"brands none", [&] { return list_phones(pool(), {}); }},
      {"expenses", [&] { return list_expenses(pool(), {}); }}, {"counts", [&] { return status_counts(pool()); }},
  };
  for (const auto& [name, call] : lists) EXPECT_EQ(body_of(call()), Json::array()) << name;
}

// Text that is not a strict integer falls back to 40, while a readable number is pulled into the
// range 1 to 200. So " 15" answers 40 rows because of its blank, "+15" answers 15, "-7" answers 1
// and "201" answers 200.
TEST_F(ApiShop, RecentActivityLimitIsReadStrictlyAndClamped) {
  // 210 events, more than the upper bound, so the cut at 200 can be seen. Each purchase is dated
  // as many minutes ago as its phone's id, which makes phone 1 the newest and gives no two events
  // the same time.
  shop.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 210) "
      "INSERT INTO phones (brand_id, model, status, ownership) SELECT 1, 'Toplu', 'in_stock', 'stock' FROM n;"
      "INSERT INTO acquisitions (phone_id, price, payment_method, date) "
      "SELECT id, 1000, 'cash', datetime('now','localtime', '-' || id || ' minutes') FROM phones;");
  struct Case {
    std::optional<std::string> limit;
    std::size_t rows;
  };
  const Case cases[] = {
      {std::nullopt, 40}, {"", 40},  {"abc", 40}, {"1 5", 40}, {" 15", 40},  {"99999999999999999999", 40},
      {"0", 1},           {"-7", 1}, {"+15", 15}, {"15", 15},  {"200", 200}, {"201", 200},
      {"500", 200},
  };
  for (const auto& c : cases) {
    Query query;
    if (c.limit) query["limit"] = *c.limit;
    EXPECT_EQ(body_of(recent_activity(pool(), query)).size(), c.rows) << c.limit.value_or("(absent)");
  }
  const Json first = body_of(recent_activity(pool(), {{"limit", "2"}}));
  // The date depends on the clock, so it is copied from the answer and checked separately.
  // Comparing the written text is stricter than comparing the values, since an amount sent as
  // 1000.0 would equal 1000 as a number but not as text.
  EXPECT_EQ(first[0].dump(), Json({{"amount", 1000},
                                   {"date", first[0]["date"]},
                                   {"event_type", "acquisition"},
                                   {"label", "Apple Toplu"},
                                   {"note", nullptr},
                                   {"phone_id", 1},
                                   {"ref_id", 1}})
                                 .dump());
  // The dates start with the year and have a fixed width, so comparing them as text compares them
  // in time.
  EXPECT_GT(first[0]["date"].get<std::string>(), first[1]["date"].get<std::string>());
}

// Both ends of the window are included: a warranty ending today is still running, and one ending
// in 30 days is still soon, but 31 days is not. Sold phones are left out, scrapped ones are not. A
// soonOnly value other than exactly "true" is treated as if it were absent, without an error.
TEST_F(ApiShop, WarrantyListsRunningWarrantiesAndSoonOnlyExactlyForTrue) {
  auto phone_ending = [&](const std::string& modifier, std::string status = "in_stock") {
    // The first ten characters of the local time are the date, the form in which warranty ends are
    // stored.
    return shop.add_phone({.status = std::move(status), .warranty_until = shop.local_time(modifier).substr(0, 10)});
  };
  const auto today = phone_ending("+0 days");
  const auto in30 = phone_ending("+30 days");
  const auto in31 = phone_ending("+31 days");
  phone_ending("-1 days");
  phone_ending("+10 days", "sold");
  // Added last but expected second, which shows that the rows are ordered by the end of the
  // warranty and not by id.
  const auto scrapped = phone_ending("+5 days", "scrap");
  struct Case {
    std::optional<std::string> soon_only;
    std::vector<std::int64_t> ids;
  };
  const Case cases[] = {
      {"true", {today, scrapped, in30}},        {std::nullopt, {today, scrapped, in30, in31}},
      {"1", {today, scrapped, in30, in31}},     {"TRUE", {today, scrapped, in30, in31}},
      {"true ", {today, scrapped, in30, in31}}, {"", {today, scrapped, in30, in31}},
  };
  for (const auto& c : cases) {
    Query query;
    if (c.soon_only) query["soonOnly"] = *c.soon_only;
    EXPECT_EQ(ids_of(body_of(warranty(pool(), query)), "phone_id"), c.ids) << c.soon_only.value_or("(absent)");
  }
}

// A sum is null when it has no entries at all to add up, but once there is an entry in the period
// the missing direction is 0. The day with one expense shows the second case; the empty shop above
// shows the first.
TEST_F(ApiShop, TillSummaryCountsADayOfSpendingAsZeroIncome) {
  shop.add_till_entry({.direction = "out", .method = "cash", .amount = 5000});
  // Forty days is longer than any month, so these two rows are outside today and this month
  // whatever day the test runs on. They still count towards the balance, which has no time limit.
  shop.add_till_entry({.direction = "in", .method = "pos", .amount = 70000, .date = shop.local_time("-40 days")});
  shop.add_till_entry({.direction = "in", .method = "cash", .amount = 20000, .date = shop.local_time("-40 days")});
  const Json summary = body_of(till_summary(pool()));
  EXPECT_EQ(summary["today_expense"], 5000);
  EXPECT_EQ(summary["today_income"], 0);
  // 20000 in minus 5000 out. With the 70000 taken by card it would be 85000.
  EXPECT_EQ(summary["cash_balance"], 15000);  // the POS row is not cash
  EXPECT_EQ(summary["month_expense"], 5000);
  EXPECT_EQ(summary["month_income"], 0);
}

// The series has a hard start while firstSaleDate looks at all sales. Run in June, a sale on 1
// January at 00:00:00 is inside and one on 31 December at 23:59:59 is not, yet the December date
// is the one reported as the first sale. Months without sales are not filled in, so two entries
// are expected, not six.
TEST_F(ApiShop, MonthlySeriesStartsOnTheFirstDayFiveMonthsBack) {
  // The phone costs 100000 each time, so the profit of a sale is its price minus that.
  auto sale_on = [&](const std::string& date, std::int64_t price) {
    const auto bought = shop.buy({}, 100000);
    shop.add_sale({.phone_id = bought.phone_id, .acquisition_id = bought.acquisition_id, .price = price, .date = date});
  };
  // The boundary is computed by the database with its own local clock and month arithmetic, which
  // saves the test from repeating the calendar rules in C++.
  const std::string first_day = shop.text("SELECT date('now','localtime','start of month','-5 months')").value();
  const std::string day_before =
      shop.text("SELECT datetime(date('now','localtime','start of month','-5 months'), '-1 second')").value();
  sale_on(first_day + " 00:00:00", 150000);
  sale_on(day_before, 900000);
  sale_on(shop.local_time(), 130000);
  const Json reply = body_of(monthly_profit(pool()));
  EXPECT_EQ(reply["firstSaleDate"], day_before);
  ASSERT_EQ(reply["months"].size(), 2u);
  // 150000 - 100000. The 900000 sale made one second before the boundary would show up as a month
  // of its own if it were let in.
  EXPECT_EQ(reply["months"][0], Json({{"profit", 50000}, {"ym", first_day.substr(0, 7)}}));
  EXPECT_EQ(reply["months"][1]["profit"], 30000);
}

TEST_F(ApiShop, PendingPaymentsSmallestRemainingFirst) {
  std::vector<std::int64_t> sales;
  // At a price of 1000000 these leave 900000, 500000, 700000 and 0. The fourth sale is paid in
  // full and must not be listed; the others are expected in the order 500000, 700000, 900000.
  for (std::int64_t paid : {100000, 500000, 300000, 1000000}) {
    const auto bought = shop.buy({}, 100000);
    sales.push_back(shop.add_sale({.phone_id = bought.phone_id,
                                   .acquisition_id = bought.acquisition_id,
                                   .price = 1000000,
                                   .amount_paid = paid,
                                   .contact_name = "Ayşe"}));
  }
  const Json rows = body_of(pending_payments(pool()));
  EXPECT_EQ(ids_of(rows), (std::vector<std::int64_t>{sales[1], sales[2], sales[0]}));
  EXPECT_EQ(rows[0]["remaining"], 500000);
  EXPECT_EQ(rows[0]["customer_name"], "Ayşe");
}

// Runs the other way from the expense list: oldest first, and entries with the same time in the
// order they were entered. The later entry is inserted first so that ordering by id alone would
// fail.
TEST_F(ApiShop, TillEntriesOldestFirst) {
  const auto late = shop.add_till_entry({.amount = 1, .date = "2026-03-01 10:00:00"});
  const auto early = shop.add_till_entry({.amount = 2, .date = "2026-02-01 10:00:00"});
  const auto same_time = shop.add_till_entry({.amount = 3, .date = "2026-03-01 10:00:00"});
  EXPECT_EQ(ids_of(body_of(till_entries(pool()))), (std::vector<std::int64_t>{early, late, same_time}));
}

// The read routes write their rows straight from the statement's columns. What they send is byte
// for byte what the objects of the same reads give when written as every reply is written, over rows
// with awkward values: Turkish letters, quotes, control characters, invalid UTF-8, NULLs, the
// largest integers and fractions.
class ReadRoutes : public server_test::FrameTest {
 protected:
  void SetUp() override {
    pair_device("Telefonum", "jeton");
    // The quotes, the backslash, the tab, the line break and the control characters all have to be
    // escaped in JSON, while the Turkish letters may be sent as they are. The price is a quarter
    // of the largest integer, big enough to show a loss of digits but with room for sums.
    const auto odd = db_.buy({.imei1 = "35\"ş\\1",
                              .color = "Işıklı \"mor\"\t\x01",
                              .warranty_until = db_.local_time("+10 days").substr(0, 10),
                              .notes = "İade\nNot"},
                             INT64_MAX / 4);
    // The cast puts raw bytes into a text column without checking them. The ff byte can never
    // occur in UTF-8, so both writers have to treat it alike. These values are set by SQL after
    // the purchase, on that one phone.
    db_.exec(
        "UPDATE phones SET battery_health = 87.25, storage_gb = 9223372036854775807, "
        "model = CAST(x'41ff42c3bc' AS TEXT) WHERE id = " +
        std::to_string(odd.phone_id));
    db_.add_expense(
        {.phone_id = odd.phone_id, .acquisition_id = odd.acquisition_id, .category = "Ekran \"orijinal\"", .amount = 1});
    // A sale of a phone with no brand, model or colour, so the reads that build a label meet
    // NULLs. 250 - 50 leaves 200 unpaid, which also gives the pending payments a row.
    const auto sold = db_.buy({.brand_id = std::nullopt, .model = std::nullopt, .color = std::nullopt}, 100);
    db_.add_sale({.phone_id = sold.phone_id,
                  .acquisition_id = sold.acquisition_id,
                  .price = 250,
                  .amount_paid = 50,
                  .payment_method = "pos",
                  .commission_amount = 3});
    db_.add_till_entry({.direction = "out", .method = "cash", .amount = 9, .note = "[Kira] Ağustos \"ön\"\x07"});
    phone_id = odd.phone_id;
  }

  std::string sent(const std::string& target) {
    const auto response = serve(server_test::authorized("GET", "/api/v1/" + target, "jeton"));
    // A non-fatal check, since the fatal ones cannot be used in a function that returns a value.
    // The body is printed because on failure it holds the error text.
    EXPECT_EQ(response.status, 200) << target << " " << response.body;
    return response.body;
  }

  std::int64_t phone_id = 0;
};

TEST_F(ReadRoutes, SendTheBytesTheirRowsWrittenAsObjectsGive) {
  using namespace server::api;
  const auto pool = db_.pool();
  // Pairs a route with the function that answers the same read as an object. The query has to be
  // given twice, encoded in the target and decoded in the call; %C5%9F is the UTF-8 form of "ş".
  const std::pair<std::string, std::function<Answer()>> reads[] = {
      {"brands", [&] { return list_brands(pool); }},
      {"phones", [&] { return list_phones(pool, {}); }},
      {"phones?tab=in_stock&search=%C5%9F",
       [&] {
         return list_phones(pool, {{"tab", "in_stock"}, {"search", "ş"}});
       }},
      {"phones/status-counts", [&] { return status_counts(pool); }},
      {"phones/" + std::to_string(phone_id), [&] { return get_phone(pool, phone_id); }},
      {"expenses", [&] { return list_expenses(pool, {}); }},
      {"dashboard", [&] { return dashboard(pool); }},
      {"insights/monthly-profit", [&] { return monthly_profit(pool); }},
      {"insights/daily-profit", [&] { return daily_profit(pool); }},
      {"insights/recent-activity?limit=3",
       [&] {
         return recent_activity(pool, {{"limit", "3"}});
       }},
      {"till/summary", [&] { return till_summary(pool); }},
      {"till/daily-report", [&] { return daily_report(pool); }},
      {"till/entries", [&] { return till_entries(pool); }},
      {"warranty", [&] { return warranty(pool, {}); }},
      {"pending-payments", [&] { return pending_payments(pool); }},
  };
  for (const auto& [target, read] : reads) {
    // Compares text, not parsed values, so a difference in escaping, key order or number format
    // fails even where both sides mean the same.
    EXPECT_EQ(sent(target), json_response(body_of(read())).body) << target;
  }
  const auto missing = serve(server_test::authorized("GET", "/api/v1/phones/999999", "jeton"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":"Telefon bulunamadi."})");
}

// A file that is a database but holds none of the shop's tables: every statement fails, and each
// route names what it could not read before the database's own text.
TEST(ReadFailures, EachRouteFramesTheDatabaseText) {
  // mkdtemp writes the unique name over the X characters in place, so this has to be a writable
  // array and not a pointer to a literal. Test processes running side by side get separate
  // directories.
  char dir[] = "/tmp/kivo-api-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const auto broken = db::Pool::open(std::filesystem::path(dir) / "bos.db");
  const std::pair<std::string, std::function<Answer()>> routes[] = {
      {"Markalar okunamadi: ", [&] { return list_brands(broken); }},
      {"Telefonlar okunamadi: ", [&] { return list_phones(broken, {}); }},
      {"Durum sayilari okunamadi: ", [&] { return status_counts(broken); }},
      {"Telefon okunamadi: ", [&] { return get_phone(broken, 1); }},
      {"Masraflar okunamadi: ", [&] { return list_expenses(broken, {}); }},
      {"Ozet okunamadi: ", [&] { return dashboard(broken); }},
      {"Aylik kar okunamadi: ", [&] { return monthly_profit(broken); }},
      {"Gunluk kar okunamadi: ", [&] { return daily_profit(broken); }},
      {"Son islemler okunamadi: ", [&] { return recent_activity(broken, {}); }},
      {"Kasa ozeti okunamadi: ", [&] { return till_summary(broken); }},
      {"Gun sonu raporu okunamadi: ", [&] { return daily_report(broken); }},
      {"Kasa hareketleri okunamadi: ", [&] { return till_entries(broken); }},
      {"Garanti listesi okunamadi: ", [&] { return warranty(broken, {}); }},
      {"Bekleyen odemeler okunamadi: ", [&] { return pending_payments(broken); }},
  };
  // A failed statement is a 500 even for the single phone, where a missing row would be a 404:
  // without a result the route cannot tell whether the phone exists.
  for (const auto& [frame, call] : routes) {
    const ApiError error = error_of(call());
    EXPECT_EQ(error.status, 500) << frame;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The next line looks for the database's own words, such as those of a missing table,
    // behind the prefix.
    EXPECT_EQ(error.message.rfind(frame, 0), 0u) << error.message;
    EXPECT_NE(error.message.find("no such"), std::string::npos) << error.message;
  }
  // The pool is still open at this point; on a POSIX system its files can be removed anyway.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace api_test
