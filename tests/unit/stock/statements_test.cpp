// The stock pages' and the phone card's statements on a database built by our migrations.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "statements.h"

namespace stock_test {
namespace {

using shell::sql::Json;
using test_support::AcquisitionRow;
using test_support::ContactRow;
using test_support::ExpenseRow;
using test_support::PhoneRow;
using test_support::SaleRow;
using test_support::ShopDb;

// GoogleTest builds a new fixture object for each test, so a test starts with its own ShopDb and
// sees no phones, sales or contacts left by another one. The helpers cover what most list tests
// repeat: stocking a phone, forcing its status and reading the ids a tab shows.
class StockStatements : public ::testing::Test {
 protected:
  ShopDb shop;

  // Runs the phone list as the page does, with the tab, both searches and their "%...%" forms
  // bound. The ids keep the order of the result, so comparing them with a fixed list checks the
  // sort order as well as the filter. An empty search or tag becomes the pattern "%%".
  std::vector<std::int64_t> phone_ids(const std::string& tab, const std::string& search = "", const std::string& tag = "") {
    std::vector<std::int64_t> ids;
    for (const auto& row : run(shop, stock_sql("phones"), phone_list_values(tab, search, tag)))
      ids.push_back(row["id"].get<std::int64_t>());
    return ids;
  }
  // Goes through a purchase, so the phone also has a round with a cost. It hands back just the
  // phone's id; a test that needs the round for a sale or an expense calls shop.buy itself and
  // keeps acquisition_id.
  std::int64_t phone(PhoneRow row, std::int64_t price = 100000) { return shop.buy(row, price).phone_id; }
  // Writes the column directly and adds no sale or purchase row, so a phone can be "sold" here
  // without a sale. It also lets a test put a phone back in stock after a buy-back.
  void set_status(std::int64_t id, const std::string& status) {
    shop.exec("UPDATE phones SET status = '" + status + "' WHERE id = " + std::to_string(id));
  }
};

using Ids = std::vector<std::int64_t>;

// A returned phone must stay reachable somewhere: it has a row in the counts and shows under
// "all", but under none of the four status tabs. The sold phone beside it proves that "all" still
// leaves sold phones out.
TEST_F(StockStatements, AReturnedPhoneCountsAndShowsOnlyUnderAll) {
  const auto returned = phone({.imei1 = "111"});
  set_status(returned, "returned");
  const auto sold = phone({.imei1 = "222"});
  set_status(sold, "sold");
  const auto counts = run(shop, stock_sql("phone-counts"));
  // One row in total means that a sold phone gives no group, and that a status without phones is
  // absent instead of being listed with 0.
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0]["status"], "returned");
  EXPECT_EQ(counts[0]["n"], 1);
  for (const char* tab : {"in_stock", "reserved", "consigned", "scrap"}) {
    SCOPED_TRACE(tab);
    EXPECT_EQ(phone_ids(tab), Ids{});
  }
  // With braces the vector holds the id itself as its one element; with parentheses it would hold
  // that many zeros.
  EXPECT_EQ(phone_ids("all"), Ids{returned});
}

// One phone for each status that has a tab, plus one deleted and one sold that must appear
// nowhere. Since each tab holds exactly one phone, a leak shows up at once as an extra id or as a
// count of 2.
TEST_F(StockStatements, TabsAndCountsKeepSoldAndDeletedPhonesOut) {
  const auto stocked = phone({.imei1 = "1"});
  const auto reserved = phone({.imei1 = "2"});
  set_status(reserved, "reserved");
  const auto consigned = phone({.imei1 = "3"});
  set_status(consigned, "consigned");
  const auto scrap = phone({.imei1 = "4"});
  set_status(scrap, "scrap");
  const auto deleted = phone({.imei1 = "5"});
  // The status stays as it was and just deleted_at is set, so this phone is kept out by the
  // deletion filter and not by its status.
  shop.exec("UPDATE phones SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(deleted));
  // A sale deleted later leaves its phone sold, and so off this page.
  const auto sold = shop.buy({.imei1 = "6"}, 1000);
  const auto sale = shop.add_sale({.phone_id = sold.phone_id, .acquisition_id = sold.acquisition_id, .price = 2000});
  // Marks the sale row alone. If the list judged "sold" by live sales instead of by the phone's
  // status, this phone would come back under "all".
  shop.exec("UPDATE sales SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(sale));

  struct Case {
    const char* tab;
    Ids ids;
  };
  // The ids under "all" run from the phone added last to the one added first, which fixes the
  // order as newest first.
  for (const Case& c : {Case{"in_stock", {stocked}}, Case{"reserved", {reserved}}, Case{"consigned", {consigned}},
                        Case{"scrap", {scrap}}, Case{"all", {scrap, consigned, reserved, stocked}}}) {
    SCOPED_TRACE(c.tab);
    EXPECT_EQ(phone_ids(c.tab), c.ids);
  }
  // A set, because the order of the count rows is not part of what is checked here.
  std::set<std::string> counted;
  for (const auto& row : run(shop, stock_sql("phone-counts"))) {
    counted.insert(row["status"].get<std::string>());
    EXPECT_EQ(row["n"], 1) << row.dump();
  }
  EXPECT_EQ(counted, (std::set<std::string>{"in_stock", "reserved", "consigned", "scrap"}));
}

// The tag pattern is unanchored: "A-1" is found in the middle of "xA-15y" and, by case folding, at
// the start of "a-150", but not in "B-1". The phone without a tag must drop out as soon as a tag
// is searched for.
TEST_F(StockStatements, TagSearchMatchesAnywhereRegardlessOfAsciiCase) {
  const auto inside = phone({.imei1 = "1", .etiket_numarasi = "xA-15y"});
  const auto lower = phone({.imei1 = "2", .etiket_numarasi = "a-150"});
  phone({.imei1 = "3", .etiket_numarasi = "B-1"});
  phone({.imei1 = "4"});
  // Only ASCII letters fold: a dotted capital İ is not an i.
  const auto dotted = phone({.imei1 = "5", .etiket_numarasi = "İ-7"});
  phone({.imei1 = "6", .etiket_numarasi = "i-7"});
  // The phone tagged "a-150" was added after "xA-15y", so it comes first.
  EXPECT_EQ(phone_ids("all", "", "A-1"), (Ids{lower, inside}));
  EXPECT_EQ(phone_ids("all", "", "İ-7"), Ids{dotted});
  // The tag search adds to the tab's filter.
  set_status(lower, "scrap");
  // Both phones still match the tag, but the one now in scrap is removed by the tab, so the two
  // conditions are joined with AND.
  EXPECT_EQ(phone_ids("in_stock", "", "A-1"), Ids{inside});
}

// Two phones of the same model, one without a brand, separate the search paths. The model is
// matched as part of brand plus model, so a phone with no brand is not found by its model, though
// its colour still finds it.
TEST_F(StockStatements, SearchMatchesImei1BrandWithModelOrColourButNeverABrandlessPhoneByModel) {
  const auto iphone =
      phone({.imei1 = "352099001761481", .imei2 = "490154203237518", .model = "iPhone 13", .color = "Mavi"});
  const auto brandless = phone({.imei1 = "7", .brand_id = std::nullopt, .model = "iPhone 13", .color = "Siyah"});
  struct Case {
    const char* search;
    Ids ids;
  };
  // "Apple i" runs across the space between brand and model, so the two are matched as one text.
  // "761481" is the end of the first IMEI and matches; "490154" is the start of the second IMEI
  // and finds nothing. The empty search filters nothing and gives both phones, newest first.
  for (const Case& c :
       {Case{"apple iphone", {iphone}}, Case{"iPhone 13", {iphone}}, Case{"761481", {iphone}}, Case{"490154", {}},
        Case{"mavi", {iphone}}, Case{"siyah", {brandless}}, Case{"Apple i", {iphone}}, Case{"", {brandless, iphone}}}) {
    SCOPED_TRACE(c.search);
    EXPECT_EQ(phone_ids("all", c.search), c.ids);
  }
}

// One row more than the list's limit shows both that the list is cut and at which end: the oldest
// phone is the one dropped.
TEST_F(StockStatements, FiveHundredAndOnePhonesGiveTheFiveHundredHighestIds) {
  // A recursive query inserts the 501 rows in a single statement instead of 501 purchases. The
  // status is not given, so the in_stock tab below relies on the column's default.
  shop.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501) "
      "INSERT INTO phones (imei1, brand_id, model, cosmetic_grade, region) "
      "SELECT 'I' || i, 1, 'iPhone 13', 'İyi', 'domestic' FROM n");
  const auto ids = phone_ids("in_stock");
  ASSERT_EQ(ids.size(), 500u);
  EXPECT_EQ(ids.front(), shop.scalar("SELECT MAX(id) FROM phones"));
  // The ids are consecutive, so with the lowest one cut off the last row shown is the lowest plus
  // one. With ids 1 to 501 the list would run from 501 down to 2.
  EXPECT_EQ(ids.back(), shop.scalar("SELECT MIN(id) FROM phones") + 1);
}

// The cost is the purchase price plus the live expenses of the round: 100000 + 2500 = 102500. The
// deleted expense of 9999 must not be added.
TEST_F(StockStatements, TheListCarriesTheCurrentRoundsCostWithLiveExpensesOnly) {
  const auto bought = shop.buy({.imei1 = "1"}, 100000);
  shop.add_expense({.phone_id = bought.phone_id, .acquisition_id = bought.acquisition_id, .amount = 2500});
  shop.add_expense({.phone_id = bought.phone_id,
                    .acquisition_id = bought.acquisition_id,
                    .amount = 9999,
                    .deleted_at = shop.local_time()});
  // A phone row with no purchase behind it. It must still be listed, with a null cost instead of
  // 0, so the statement may not drop phones that lack a round.
  const auto bare = shop.add_phone({.imei1 = "2"});
  const auto rows = run(shop, stock_sql("phones"), phone_list_values("all", "", ""));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["id"], bare);
  EXPECT_TRUE(rows[0]["total_cost"].is_null());
  EXPECT_EQ(rows[1]["total_cost"], 102500);
  EXPECT_EQ(rows[1]["brand_name"], "Apple");
  EXPECT_EQ(rows[1]["model_name"], "iPhone 13");
}

// The list is decided by the phone's present status, not by whether a round ended in a sale. An
// earlier, sold round therefore reappears once the phone is back in stock.
TEST_F(StockStatements, PurchasesShowEarlierRoundsOfAnUnsoldBoughtBackPhoneAndHideSoldPhones) {
  const auto seller = shop.add_contact({.full_name = "Ayşe Kaya"});
  // Bought, sold, bought back: both rounds are listed while it is unsold.
  const auto first = shop.buy({.imei1 = "1"}, 100000, seller);
  shop.add_sale({.phone_id = first.phone_id,
                 .acquisition_id = first.acquisition_id,
                 .price = 150000,
                 .date = shop.local_time("-2 days")});
  // The datetime call goes into the statement unquoted so that SQLite evaluates it. It moves the
  // first purchase to three days ago, before the sale two days ago and the buy-back one day ago,
  // which gives the rounds a true order in time.
  shop.exec("UPDATE acquisitions SET date = " + std::string("datetime('now','localtime','-3 days')") +
            " WHERE id = " + std::to_string(first.acquisition_id));
  const auto second =
      shop.add_acquisition({.phone_id = first.phone_id, .price = 90000, .date = shop.local_time("-1 days")});
  // Puts the phone back in stock by hand, since the list goes by this status; were it still
  // "sold", both of its rounds would be hidden.
  set_status(first.phone_id, "in_stock");
  // A sold phone's purchase is gone from the list, and so is a soft-deleted purchase.
  const auto sold = shop.buy({.imei1 = "2"}, 50000);
  shop.add_sale({.phone_id = sold.phone_id, .acquisition_id = sold.acquisition_id, .price = 60000});
  const auto gone = shop.buy({.imei1 = "3", .brand_id = std::nullopt}, 40000);
  shop.exec("UPDATE acquisitions SET deleted_at = datetime('now','localtime') WHERE id = " +
            std::to_string(gone.acquisition_id));
  const auto brandless = shop.buy({.imei1 = "4", .brand_id = std::nullopt}, 30000);

  const auto rows = run(shop, stock_sql("purchases"));
  Ids ids;
  for (const auto& row : rows) ids.push_back(row["id"].get<std::int64_t>());
  // Newest purchase first: the brandless phone, then the buy-back, then the first round. The sold
  // phone's purchase and the deleted one are missing.
  EXPECT_EQ(ids, (Ids{brandless.acquisition_id, second, first.acquisition_id}));
  // Without a brand the label falls back to the phone's number, even though the phone may have a
  // model.
  EXPECT_EQ(rows[0]["label"], "Telefon #" + std::to_string(brandless.phone_id));
  EXPECT_EQ(rows[2]["label"], "Apple iPhone 13");
  EXPECT_EQ(rows[2]["contact_name"], "Ayşe Kaya");
  // The buy-back was entered without a contact; its row must stay, with a null name, instead of
  // being lost in the join to contacts.
  EXPECT_TRUE(rows[1]["contact_name"].is_null());
  EXPECT_EQ(rows[2]["price"], 100000);
  EXPECT_EQ(rows[2]["payment_method"], "cash");
}

// Price and cost must come from the same, current round. The second purchase takes over as the
// current one, so the cost is 70000 + 66 = 70066, and the 100000 and 1234 of the first round stay
// out.
TEST_F(StockStatements, DetailHasTheCurrentRoundsPriceAndCostAndNoDeletedFilter) {
  const auto bought = shop.buy({.imei1 = "1", .warranty_until = "2030-01-31"}, 100000);
  shop.add_expense({.phone_id = bought.phone_id, .acquisition_id = bought.acquisition_id, .amount = 1234});
  const auto later = shop.add_acquisition({.phone_id = bought.phone_id, .price = 70000});
  shop.add_expense({.phone_id = bought.phone_id, .acquisition_id = later, .amount = 66});
  // The phone is deleted before it is read: unlike the list, the detail must still open for it.
  shop.exec("UPDATE phones SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(bought.phone_id));
  const auto rows = run(shop, stock_sql("phone-detail"), Json::array({bought.phone_id}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["purchase_price"], 70000);
  EXPECT_EQ(rows[0]["total_cost"], 70066);
  EXPECT_EQ(rows[0]["brand_name"], "Apple");
  EXPECT_EQ(rows[0]["warranty_until"], "2030-01-31");
  EXPECT_EQ(rows[0]["current_acquisition_id"], later);
  // An id that belongs to no phone gives an empty result, not a row of nulls.
  EXPECT_EQ(run(shop, stock_sql("phone-detail"), Json::array({bought.phone_id + 100})).size(), 0u);
}

// The lookup takes one IMEI and tries it against both columns. The sale it reports is the latest
// live one, so the sale at 9000, newest by date but deleted, must give way to the one at 7000.
TEST_F(StockStatements, KnownPhoneIsFoundByEitherImeiWithItsLatestLiveSale) {
  const auto bought = shop.buy({.imei1 = "352099001761481", .imei2 = "490154203237518", .etiket_numarasi = "R1"}, 1000);
  // Fixed dates keep the order of the sales independent of the clock and of how fast the inserts
  // run.
  shop.add_sale(
      {.phone_id = bought.phone_id, .acquisition_id = bought.acquisition_id, .price = 5000, .date = "2024-01-01 10:00:00"});
  shop.add_sale(
      {.phone_id = bought.phone_id, .acquisition_id = bought.acquisition_id, .price = 7000, .date = "2024-03-01 10:00:00"});
  const auto deleted = shop.add_sale(
      {.phone_id = bought.phone_id, .acquisition_id = bought.acquisition_id, .price = 9000, .date = "2024-05-01 10:00:00"});
  shop.exec("UPDATE sales SET deleted_at = '2024-05-02 10:00:00' WHERE id = " + std::to_string(deleted));
  for (const char* imei : {"352099001761481", "490154203237518"}) {
    SCOPED_TRACE(imei);
    const auto rows = run(shop, stock_sql("existing-phone"), Json::array({imei}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["id"], bought.phone_id);
    EXPECT_EQ(rows[0]["status"], "sold");
    EXPECT_EQ(rows[0]["last_sale_price"], 7000);
    EXPECT_EQ(rows[0]["last_sale_date"], "2024-03-01 10:00:00");
    EXPECT_EQ(rows[0]["etiket_numarasi"], "R1");
  }
  // "333" is looked up like any IMEI; a deleted phone is not found.
  const auto unknown = shop.buy({.imei1 = "333"}, 1000);
  EXPECT_EQ(run(shop, stock_sql("existing-phone"), Json::array({"333"}))[0]["id"], unknown.phone_id);
  // The same IMEI was found just before, so the empty result that follows can be due to nothing
  // but the deletion.
  shop.exec("UPDATE phones SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(unknown.phone_id));
  EXPECT_EQ(run(shop, stock_sql("existing-phone"), Json::array({"333"})).size(), 0u);
}

// Purchases and sales are averaged apart from each other. The deleted purchase at 999999 would
// lift the purchase average to 433333 if it counted, and the "FE" model at 5 would pull it down to
// 100002 if the model were matched by its beginning.
TEST_F(StockStatements, ModelStatisticsAverageEachSideOnItsOwn) {
  // One phone with two purchases and two sales: a join of both sides would count four purchases.
  const auto a = shop.buy({.imei1 = "1", .model = "Galaxy S21"}, 100000);
  shop.add_sale({.phone_id = a.phone_id, .acquisition_id = a.acquisition_id, .price = 150000});
  const auto again = shop.add_acquisition({.phone_id = a.phone_id, .price = 200001});
  shop.add_sale({.phone_id = a.phone_id, .acquisition_id = again, .price = 250000});
  const auto deleted = shop.buy({.imei1 = "2", .model = "Galaxy S21"}, 999999);
  shop.exec("UPDATE acquisitions SET deleted_at = datetime('now','localtime') WHERE id = " +
            std::to_string(deleted.acquisition_id));
  shop.buy({.imei1 = "3", .model = "Galaxy S21 FE"}, 5);

  auto rows = run(shop, stock_sql("model-stats"), Json::array({"Galaxy S21"}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["n"], 2);
  EXPECT_EQ(rows[0]["buy_avg"], 150000);  // (100000 + 200001) / 2, cut to an integer
  EXPECT_EQ(rows[0]["sell_avg"], 200000);
  // A model never traded still gives one row, with a count of 0. The averages are null, so the
  // page can tell "no data" from an average of 0.
  rows = run(shop, stock_sql("model-stats"), Json::array({"Nokia 3310"}));
  EXPECT_EQ(rows[0]["n"], 0);
  EXPECT_TRUE(rows[0]["buy_avg"].is_null());
  EXPECT_TRUE(rows[0]["sell_avg"].is_null());
}

// Seven live matches against a limit of six show which one is cut: the oldest. These contacts have
// no number, so a null number must not spoil a match on the name.
TEST_F(StockStatements, ContactSearchIsLikeOnNameOrNumberNewestFirstAtMostSix) {
  std::vector<std::int64_t> alis;
  for (int i = 0; i < 7; ++i)
    alis.push_back(shop.add_contact({.full_name = "Ali " + std::to_string(i), .phone_number = std::nullopt}));
  const auto by_number = shop.add_contact({.full_name = "Zeynep", .phone_number = "05321234567"});
  // This is the newest "Ali", so it would head the list if deleted contacts were not filtered out.
  const auto deleted = shop.add_contact({.full_name = "Ali Silinmiş"});
  shop.exec("UPDATE contacts SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(deleted));
  // The caller adds the wildcards, as the statement takes one ready pattern and uses it for both
  // name and number.
  const auto ids = [&](const std::string& text) {
    Ids out;
    for (const auto& row : run(shop, stock_sql("contact-search"), Json::array({"%" + text + "%"})))
      out.push_back(row["id"].get<std::int64_t>());
    return out;
  };
  EXPECT_EQ(ids("ali"), (Ids{alis[6], alis[5], alis[4], alis[3], alis[2], alis[1]}));
  EXPECT_EQ(ids("1234"), Ids{by_number});
  EXPECT_EQ(ids("ZEY"), Ids{by_number});
  // The user's "_" is a wildcard.
  EXPECT_EQ(ids("Al_ 0"), Ids{alis[0]});
}

// The two lookups have different keys. The seller is read by the id of a round, so the caller
// picks the current one; the buyer is read by the phone's id, so a sale from an earlier round is
// still found after the phone was bought back.
TEST_F(StockStatements, PeopleAreTheCurrentSellerAndTheLatestBuyerOverAllRounds) {
  const auto first = shop.buy({.imei1 = "1"}, 1000);
  // Gives the first round a seller of its own, so that a lookup answering with the wrong round
  // would show up as a different name.
  shop.exec("UPDATE acquisitions SET contact_name = 'İlk Satıcı' WHERE id = " + std::to_string(first.acquisition_id));
  shop.add_sale({.phone_id = first.phone_id,
                 .acquisition_id = first.acquisition_id,
                 .price = 2000,
                 .date = "2024-01-02 10:00:00",
                 .contact_name = "Eski Alıcı",
                 .contact_phone = "05000000000"});
  const auto second = shop.add_acquisition({.phone_id = first.phone_id, .price = 1500, .contact_name = "Yeni Satıcı"});
  set_status(first.phone_id, "in_stock");

  const auto seller = run(shop, stock_sql("person-acquisition"), Json::array({second}));
  ASSERT_EQ(seller.size(), 1u);
  EXPECT_EQ(seller[0]["contact_name"], "Yeni Satıcı");
  const auto buyer = run(shop, stock_sql("person-sale"), Json::array({first.phone_id}));
  ASSERT_EQ(buyer.size(), 1u);
  EXPECT_EQ(buyer[0]["contact_name"], "Eski Alıcı");
  EXPECT_EQ(buyer[0]["contact_phone"], "05000000000");
  EXPECT_EQ(buyer[0]["date"], "2024-01-02 10:00:00");
}

// Follows expenses through adding, changing and deleting, then checks the three places that read
// them: the list of one round, the cost in the detail and the timeline of the phone.
TEST_F(StockStatements, ExpenseWritesListOnlyLiveRowsOfTheRoundAndReachTheTimelineAndCost) {
  const auto bought = shop.buy({.imei1 = "1"}, 100000);
  // The second round is kept from becoming the current one, so the cost is still that of the first
  // round. Its expense of 77 must stay out of both the list and the cost.
  const auto other = shop.add_acquisition({.phone_id = bought.phone_id, .price = 1, .make_current = false});
  shop.add_expense({.phone_id = bought.phone_id, .acquisition_id = other, .category = "Kılıf", .amount = 77});
  execute(shop, stock_sql("expense-add"), Json::array({bought.phone_id, bought.acquisition_id, "Kargo", 150000}));
  execute(shop, stock_sql("expense-add"), Json::array({bought.phone_id, bought.acquisition_id, "Ekran", 12345}));
  const auto list = [&] { return run(shop, stock_sql("expenses-list"), Json::array({bought.acquisition_id})); };
  auto rows = list();
  ASSERT_EQ(rows.size(), 2u);
  // The insert hands back no id, so the rows are looked up by category. This has to happen before
  // the change below renames "Ekran".
  const auto ekran = shop.scalar("SELECT id FROM expenses WHERE category = 'Ekran'");
  const auto kargo = shop.scalar("SELECT id FROM expenses WHERE category = 'Kargo'");
  execute(shop, stock_sql("expense-change"), Json::array({ekran, "Ekran değişimi", 12305}));
  execute(shop, stock_sql("expense-delete"), Json::array({kargo}));
  rows = list();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["category"], "Ekran değişimi");
  EXPECT_EQ(rows[0]["amount"], 12305);
  // The deleted row stays, marked; the date of the changed one is its insert date.
  EXPECT_EQ(shop.count("expenses"), 3);
  EXPECT_TRUE(shop.text("SELECT deleted_at FROM expenses WHERE id = " + std::to_string(kargo)).has_value());
  const auto detail = run(shop, stock_sql("phone-detail"), Json::array({bought.phone_id}));
  // The changed amount counts, not the 12345 first entered, and the deleted 150000 is gone: 112305
  // in total.
  EXPECT_EQ(detail[0]["total_cost"], 100000 + 12305);
  // The timeline is asked for by phone, not by round, so it also shows the expense that the
  // round's list leaves out.
  const auto timeline = run(shop, stock_sql("phone-timeline"), Json::array({bought.phone_id}));
  int expenses = 0;
  for (const auto& row : timeline) {
    if (row["event_type"] != "expense") continue;
    ++expenses;
    if (row["ref_id"] == ekran) {
      EXPECT_EQ(row["note"], "Ekran değişimi");
    }
  }
  EXPECT_EQ(expenses, 2);  // this round's live one and the other round's
  const auto checks = run(shop, stock_sql("phone-checks"), Json::array({bought.phone_id}));
  EXPECT_EQ(checks.size(), 0u);
}

// A check stored with value 0 counts as not ticked and is left out, just like a check that belongs
// to another phone. One of the three rows remains.
TEST_F(StockStatements, TickedChecksAreThePhonesRows) {
  const auto id = phone({.imei1 = "1"});
  const auto other = phone({.imei1 = "2"});
  shop.exec("INSERT INTO phone_checks (phone_id, check_key, value) VALUES (" + std::to_string(id) +
            ", 'face_id_ok', 1), (" + std::to_string(id) + ", 'esim_ok', 0), (" + std::to_string(other) +
            ", 'knox_ok', 1)");
  const auto rows = run(shop, stock_sql("phone-checks"), Json::array({id}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["check_key"], "face_id_ok");
}

// Two phones of the same model give one suggestion, and an empty model gives none.
TEST_F(StockStatements, BrandsAndModelSuggestions) {
  phone({.imei1 = "1", .model = "iPhone 13"});
  phone({.imei1 = "2", .model = "iPhone 13"});
  phone({.imei1 = "3", .model = ""});
  phone({.imei1 = "4", .model = "Galaxy"});
  std::vector<std::string> models;
  for (const auto& row : run(shop, stock_sql("model-suggestions"))) models.push_back(row["model"].get<std::string>());
  // "Galaxy" stands first though "iPhone 13" has more phones, so the suggestions are not sorted by
  // frequency.
  EXPECT_EQ(models, (std::vector<std::string>{"Galaxy", "iPhone 13"}));
  const auto brands = run(shop, stock_sql("brands"));
  ASSERT_FALSE(brands.empty());
  EXPECT_EQ(brands[0]["name"], "Apple");
}

}  // namespace
}  // namespace stock_test
