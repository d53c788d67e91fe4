// The phone and the desk must show one figure for one thing: over one shop, what the API answers
// equals what the desktop pages get for the same statement through the SQL bridge, with the
// bindings the desktop uses; and the till summary equals the figures the till page adds up itself.
// Neither changes when another program drops one of the indexes those statements read.
#include <regex>

#include "server/api/statements.h"
#include "server/api_fixture.h"
#include "support/statement_files.h"

namespace api_test {
namespace {

using namespace server::api;

// The indexes the money pages and the checkout's stock list are read from: the program's own, and
// the two of the migrations that a statement once named.
const char* const kReadIndexes[] = {"idx_phones_stock_acquisition", "idx_acquisitions_live_price",
                                    "idx_phones_unsold_warranty",   "idx_till_cash_by_direction",
                                    "idx_till_book_amounts",        "idx_phones_status",
                                    "idx_sales_pending_payment",    "idx_till_search"};

class Agreement : public ApiShop {
 protected:
  void SetUp() override {
    const auto samsung = shop.scalar("SELECT id FROM brands WHERE name = 'Samsung'");
    auto sell = [&](test_support::PhoneRow phone, std::int64_t cost, std::int64_t price, std::int64_t paid,
                    const std::string& when, std::string method = "cash", std::int64_t commission = 0) {
      const auto bought = shop.buy(phone, cost);
      shop.add_till_entry({.direction = "out",
                           .method = "cash",
                           .amount = cost,
                           .ref_type = "acquisition",
                           .ref_id = bought.acquisition_id,
                           .date = shop.local_time(when)});
      const auto sale = shop.add_sale({.phone_id = bought.phone_id,
                                       .acquisition_id = bought.acquisition_id,
                                       .price = price,
                                       .amount_paid = paid,
                                       .payment_method = method,
                                       .commission_amount = commission,
                                       .date = shop.local_time(when),
                                       .contact_name = "Müşteri " + std::to_string(price)});
      shop.add_till_entry({.direction = "in",
                           .method = method,
                           .amount = paid - commission,
                           .ref_type = "sale",
                           .ref_id = sale,
                           .date = shop.local_time(when)});
      return bought;
    };
    const auto first = sell({.imei1 = "356789012345678"}, 1000000, 1400000, 1400000, "+0 days");
    shop.add_expense({.phone_id = first.phone_id, .acquisition_id = first.acquisition_id, .amount = 50000});
    sell({.brand_id = samsung, .model = "S21"}, 700000, 900000, 400000, "-1 days", "pos", 18000);
    sell({.model = "iPhone 12"}, 500000, 650000, 650000, "-3 days");
    sell({.model = "iPhone 11"}, 400000, 520000, 100000, "-40 days", "transfer");
    sell({.model = "iPhone X"}, 300000, 350000, 350000, "-200 days");
    for (const char* modifier : {"+3 days", "+20 days", "+45 days", "-2 days"}) {
      shop.buy({.warranty_until = shop.local_time(modifier).substr(0, 10)}, 250000);
    }
    shop.buy({.status = "reserved", .warranty_until = shop.local_time("+10 days").substr(0, 10)}, 600000);
    shop.add_till_entry({.direction = "out", .method = "cash", .amount = 12000, .ref_type = "manual", .note = "[Kargo]"});
    shop.add_till_entry({.direction = "in",
                         .method = "other",
                         .amount = 3000,
                         .ref_type = "manual",
                         .note = "[Diğer]",
                         .date = shop.local_time("-35 days")});
  }

  // The rows the desktop gets for the shared statement `name` with `values`.
  Json desktop(std::string_view name, const shell::sql::Json& values = shell::sql::Json::array()) {
    auto rows = shell::sql::select(shop.registry(), test_support::kShopUrl, statement(name), values);
    EXPECT_TRUE(rows.ok()) << name << ": " << (rows.ok() ? "" : rows.error());
    return rows.ok() ? Json::parse(rows->dump()) : Json();
  }

  // Everything the phone and the desk show from the indexes in kReadIndexes, each read as its page
  // reads it.
  Json figures() {
    const std::string today = shop.local_time().substr(0, 10);
    const std::string stock = test_support::statement_file("ui/src/sales/sql/sale-stock.sql");
    const auto checkout = [&](const std::string& search) {
      auto rows = shell::sql::select(shop.registry(), test_support::kShopUrl, stock,
                                     shell::sql::Json::array({search, "%" + search + "%"}));
      EXPECT_TRUE(rows.ok()) << "sale stock: " << (rows.ok() ? "" : rows.error());
      return rows.ok() ? Json::parse(rows->dump()) : Json();
    };
    return {
        {"phone dashboard", body_of(dashboard(pool()))},
        {"phone till", body_of(till_summary(pool()))},
        {"phone till rows", body_of(till_entries(pool()))},
        {"desk dashboard", desktop("dashboard-kpis")},
        {"desk till figures", desktop("till-page-figures", {today})},
        {"desk till rows", desktop("till-page-rows", {"all", today, today, "", 500})},
        {"desk till search", desktop("till-page-rows", {"all", today, today, "iphone", 500})},
        {"checkout stock", checkout("")},
        {"checkout search", checkout("iPhone")},
    };
  }
};

TEST_F(Agreement, TheMoneyReadsEqualTheDesktopsStatements) {
  struct Case {
    const char* what;
    Json api;
    Json desk;
  };
  const Case cases[] = {
      {"dashboard", body_of(dashboard(pool())), desktop("dashboard-kpis")[0]},
      {"monthly profit", body_of(monthly_profit(pool()))["months"], desktop("monthly-profit")},
      {"daily profit", body_of(daily_profit(pool())), desktop("daily-profit")},
      {"recent activity", body_of(recent_activity(pool(), {})), desktop("recent-activity", {40})},
      {"day-end totals", body_of(daily_report(pool())), desktop("day-end-totals")[0]},
      {"till entries", body_of(till_entries(pool())), desktop("till-entries")},
      {"warranty", body_of(warranty(pool(), {})), desktop("warranty", {0})},
      {"warranty soon", body_of(warranty(pool(), {{"soonOnly", "true"}})), desktop("warranty", {1})},
      {"pending payments", body_of(pending_payments(pool())), desktop("pending-payments")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.api, c.desk) << c.what;
    // A fixture that gives nothing to compare would prove nothing.
    EXPECT_FALSE(c.api.empty()) << c.what;
  }
}

TEST_F(Agreement, TheFixtureExercisesEveryFigure) {
  const Json kpis = body_of(dashboard(pool()));
  for (const char* key : {"today_sales_total", "month_profit", "week_profit", "cash_balance", "today_profit",
                          "pending_collection", "pending_warranty", "warranty_soon", "stock_count"}) {
    EXPECT_TRUE(kpis[key].is_number() && kpis[key] != 0) << key << " " << kpis[key];
  }
  EXPECT_EQ(kpis["today_profit"], 1400000 - 1000000 - 50000);
  EXPECT_EQ(kpis["pending_collection"], (900000 - 400000) + (520000 - 100000));
  EXPECT_EQ(kpis["warranty_soon"], 3);  // +3, +10 (reserved), +20 days
}

// The till page computes its five cards from the rows in memory; the API's own statement must
// reach the same numbers.
TEST_F(Agreement, TheTillSummaryEqualsTheTillPagesOwnSums) {
  const Json rows = desktop("till-entries");
  const std::string today = shop.local_time().substr(0, 10);
  const std::string month = today.substr(0, 7);
  std::int64_t cash = 0, today_in = 0, today_out = 0, month_in = 0, month_out = 0;
  for (const auto& row : rows) {
    const std::int64_t amount = row["amount"];
    const bool in = row["direction"] == "in";
    const std::string date = row["date"];
    if (row["method"] == "cash") cash += in ? amount : -amount;
    if (date.substr(0, 10) == today) (in ? today_in : today_out) += amount;
    if (date.substr(0, 7) == month) (in ? month_in : month_out) += amount;
  }
  EXPECT_EQ(body_of(till_summary(pool())), Json({{"cash_balance", cash},
                                                 {"today_income", today_in},
                                                 {"today_expense", today_out},
                                                 {"month_income", month_in},
                                                 {"month_expense", month_out}}));
}

// Another program (the sqlite3 shell, say) drops an index while the pages are open, under the
// statements the pooled connections already prepared; every page reads the same figures as before,
// then again once the index is back. One index at a time, then all of them.
TEST_F(Agreement, EveryFigureStandsWhileAnIndexItIsReadFromIsMissing) {
  const auto stocked = shop.buy({.model = "iPhone 14", .warranty_until = shop.local_time("+5 days").substr(0, 10)}, 800000);
  shop.add_expense({.phone_id = stocked.phone_id, .acquisition_id = stocked.acquisition_id, .amount = 35000});
  shop.exec("INSERT INTO part_replacements (phone_id, acquisition_id, part_type, quality, cost) VALUES (" +
            std::to_string(stocked.phone_id) + ", " + std::to_string(stocked.acquisition_id) +
            ", 'battery', 'original', 42000)");
  const Json with = figures();
  for (const auto& [what, figure] : with.items()) EXPECT_FALSE(figure.empty()) << what;
  EXPECT_EQ(with["phone dashboard"]["stock_value"], 250000 * 4 + 800000 + 35000 + 42000);

  const auto same_as = [&](const Json& expected, const char* when) {
    Json now = figures();
    for (const auto& [what, figure] : expected.items()) EXPECT_EQ(now[what], figure) << what << ", " << when;
  };
  std::vector<std::vector<std::string>> cases;
  for (const char* index : kReadIndexes) cases.push_back({index});
  cases.emplace_back(std::begin(kReadIndexes), std::end(kReadIndexes));
  auto other = db::Connection::open(shop.db_file());
  for (const auto& dropped : cases) {
    SCOPED_TRACE(dropped.size() == 1 ? dropped.front() : "all of them");
    std::vector<std::string> definitions;
    for (const auto& index : dropped) {
      definitions.push_back(
          shop.text("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = '" + index + "'").value_or(""));
      ASSERT_FALSE(definitions.back().empty()) << index << " is not in the shop";
      other.exec("DROP INDEX " + index);
    }
    same_as(with, "while missing");
    for (const auto& definition : definitions) other.exec(definition);
    same_as(with, "once back");
  }
}

// Where the statements once named their indexes, the planner must still take them by itself: in a
// shop as it runs, without statistics, and in one whose statistics an ANALYZE of a long history
// wrote. Without statistics the planner reads each stock phone's price from its purchase's row
// rather than from the purchases' covering index, which costs no more at a shop's size.
TEST_F(Agreement, TheStatementsAreStillPlannedOnTheIndexesTheyOnceNamed) {
  const auto plan_of = [&](const std::string& sql) {
    std::string steps;
    for (const auto& step : test_support::bridge_select(shop, "EXPLAIN QUERY PLAN " + sql)) {
      steps += step["detail"].get<std::string>() + "\n";
    }
    return steps;
  };
  const auto uses = [](const std::string& plan, const std::string& index) {
    return std::regex_search(plan, std::regex("USING (COVERING )?INDEX " + index + "[ \n]"));
  };
  struct Case {
    const char* what;
    std::string sql;
    std::vector<std::string> indexes;
    std::vector<std::string> with_statistics_only;
  };
  const Case cases[] = {
      {"dashboard",
       std::string(statement("dashboard-kpis")),
       {"idx_phones_stock_acquisition", "idx_phones_unsold_warranty", "idx_till_cash_by_direction",
        "idx_sales_pending_payment"},
       {"idx_acquisitions_live_price"}},
      {"checkout stock", test_support::statement_file("ui/src/sales/sql/sale-stock.sql"), {"idx_phones_status"}, {}},
  };
  for (const bool analyzed : {false, true}) {
    if (analyzed) shop.add_trading_history(2000);
    for (const auto& c : cases) {
      const std::string plan = plan_of(c.sql);
      SCOPED_TRACE(std::string(c.what) + (analyzed ? " with statistics" : " without statistics") + ":\n" + plan);
      for (const auto& index : c.indexes) EXPECT_TRUE(uses(plan, index)) << index;
      if (!analyzed) continue;
      for (const auto& index : c.with_statistics_only) EXPECT_TRUE(uses(plan, index)) << index;
    }
  }
}

}  // namespace
}  // namespace api_test
