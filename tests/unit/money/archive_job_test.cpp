// The archive job's statements, run in the job's order: the candidate months, then the totals and
// the top brands of all of them together, then each month's insert. Dates are relative to the database's clock, since the job
// archives only months before the current one.
#include <gtest/gtest.h>

#include <string>

#include "money/bridge_calls.h"

namespace {

using money_test::execute;
using money_test::Json;
using money_test::OrderedJson;
using money_test::select;
using money_test::statement;
using test_support::ShopDb;

std::string archive_sql(const std::string& name) { return statement("ui/src/money/archive/sql/" + name); }

struct Month {
  std::int64_t year, month;
};

std::string key(const Month& m) {
  return std::to_string(m.year) + "-" + (m.month < 10 ? "0" : "") + std::to_string(m.month);
}

class ArchiveJob : public ::testing::Test {
 protected:
  ShopDb shop;

  // A local-time text in the month `back` months before the current one, on its 10th.
  std::string in_month(int back, const char* time = "12:00:00") {
    return *shop.text("SELECT date('now','localtime','start of month','-" + std::to_string(back) +
                      " months','+9 days') || ' " + time + "'");
  }
  Month month_of(int back) {
    const auto text = in_month(back);
    return {std::stoll(text.substr(0, 4)), std::stoll(text.substr(5, 2))};
  }

  std::vector<Month> candidates() {
    std::vector<Month> out;
    for (const auto& row : select(shop, archive_sql("candidate-months.sql"))) out.push_back({row["year"], row["month"]});
    return out;
  }

  // The job's writes for `months`: their figures read together, one grouped statement for the
  // totals and one for the top brands, then each month's insert by itself. Answers the rows each
  // insert wrote.
  std::vector<std::int64_t> archive_all(const std::vector<Month>& months) {
    Json keys = Json::array();
    for (const auto& m : months) keys.push_back(key(m));
    const Json values = Json::array({keys.dump()});
    const auto totals = select(shop, archive_sql("months-totals.sql"), values);
    const auto tops = select(shop, archive_sql("months-top-brand.sql"), values);
    EXPECT_EQ(totals.size(), months.size());
    std::vector<std::int64_t> written;
    for (const auto& m : months) {
      OrderedJson t = OrderedJson::object();
      for (const auto& row : totals)
        if (row["month_key"] == key(m)) t = row;
      OrderedJson top;
      for (const auto& row : tops)
        if (row["month_key"] == key(m)) top = row;
      const auto reply =
          execute(shop, archive_sql("insert-archive-row.sql"),
                  Json::array({m.year, m.month, t["total_purchases"], t["total_sales"], t["total_profit"],
                               t["total_expenses"], t["phones_sold"], t["phones_bought"],
                               top.is_null() ? Json() : Json(top["brand"]), top.is_null() ? Json() : Json(top["profit"])}));
      written.push_back(reply.is_array() ? reply[0].get<std::int64_t>() : -1);
    }
    return written;
  }
  std::int64_t archive(const Month& m) { return archive_all({m})[0]; }

  void run_job() {
    const auto months = candidates();
    if (!months.empty()) archive_all(months);
  }

  std::string archived() {
    return select(shop,
                  "SELECT year, month, total_purchases, total_sales, total_profit, total_expenses, phones_sold, "
                  "phones_bought, top_brand, top_brand_profit FROM report_archive ORDER BY year, month")
        .dump();
  }
  std::string row_of(const Month& m, const std::string& rest) {
    return R"({"year":)" + std::to_string(m.year) + R"(,"month":)" + std::to_string(m.month) + "," + rest + "}";
  }
};

TEST_F(ArchiveJob, AClosedMonthIsArchivedOnceWithItsTotalsAndTheCurrentMonthNever) {
  const auto apple = shop.buy({.imei1 = "1"}, 10000);
  shop.exec("UPDATE acquisitions SET date = '" + in_month(2) + "' WHERE id = " + std::to_string(apple.acquisition_id));
  shop.add_sale({.phone_id = apple.phone_id,
                 .acquisition_id = apple.acquisition_id,
                 .price = 15000,
                 .amount_paid = 5000,
                 .payment_method = "pos",
                 .commission_amount = 300,
                 .date = in_month(1)});
  const auto plain = shop.buy({.imei1 = "2", .brand_id = std::nullopt}, 2000);
  shop.exec("UPDATE acquisitions SET date = '" + in_month(1) + "' WHERE id = " + std::to_string(plain.acquisition_id));
  shop.add_sale({.phone_id = plain.phone_id, .acquisition_id = plain.acquisition_id, .price = 9000, .date = in_month(1)});
  shop.add_expense(
      {.phone_id = apple.phone_id, .acquisition_id = apple.acquisition_id, .amount = 700, .date = in_month(1)});
  shop.add_expense({.phone_id = apple.phone_id,
                    .acquisition_id = apple.acquisition_id,
                    .amount = 99,
                    .date = in_month(1),
                    .deleted_at = in_month(1)});
  // Only an expense three months back: a candidate too, without a brand.
  shop.add_expense({.phone_id = apple.phone_id, .acquisition_id = apple.acquisition_id, .amount = 40, .date = in_month(3)});
  // The current month stays open.
  shop.buy({.imei1 = "3"}, 123);

  run_job();
  // Two months back: the purchase only. One month back: both sales (profit 15000 − 300 − 10740, the
  // cost holding both live expenses, and 9000 − 2000), the brandless phone's purchase and the live
  // expense of that month. Profit counts in the sale's month.
  const std::string want =
      "[" +
      row_of(
          month_of(3),
          R"("total_purchases":0,"total_sales":0,"total_profit":0,"total_expenses":40,"phones_sold":0,"phones_bought":0,"top_brand":null,"top_brand_profit":null)") +
      "," +
      row_of(
          month_of(2),
          R"("total_purchases":10000,"total_sales":0,"total_profit":0,"total_expenses":0,"phones_sold":0,"phones_bought":1,"top_brand":null,"top_brand_profit":null)") +
      "," +
      row_of(
          month_of(1),
          R"("total_purchases":2000,"total_sales":24000,"total_profit":10960,"total_expenses":700,"phones_sold":2,"phones_bought":1,"top_brand":"Diğer","top_brand_profit":7000)") +
      "]";
  EXPECT_EQ(archived(), want);

  // A second run finds nothing to do.
  EXPECT_TRUE(candidates().empty());
  run_job();
  EXPECT_EQ(archived(), want);
}

TEST_F(ArchiveJob, AnArchivedMonthIsNotRecomputedAfterItsDataChanges) {
  const auto p = shop.buy({.imei1 = "1"}, 1000);
  shop.exec("UPDATE acquisitions SET date = '" + in_month(1) + "'");
  const auto sale =
      shop.add_sale({.phone_id = p.phone_id, .acquisition_id = p.acquisition_id, .price = 3000, .date = in_month(1)});
  run_job();
  const auto before = archived();
  EXPECT_NE(before.find(R"("total_sales":3000,"total_profit":2000)"), std::string::npos) << before;

  shop.exec("UPDATE sales SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(sale));
  shop.add_expense({.phone_id = p.phone_id, .acquisition_id = p.acquisition_id, .amount = 500, .date = in_month(1)});
  run_job();
  // Even an insert forced for that month leaves the frozen row as it was.
  EXPECT_EQ(archive(month_of(1)), 0);
  EXPECT_EQ(archived(), before);
}

TEST_F(ArchiveJob, ATombstonedMonthIsNeverArchivedAgain) {
  const auto p = shop.buy({.imei1 = "1"}, 1000);
  shop.exec("UPDATE acquisitions SET date = '" + in_month(1) + "'");
  run_job();
  ASSERT_EQ(shop.count("report_archive"), 1);
  const auto m = month_of(1);
  // The page's deletion of one month: the tombstone first, then the tombstoned row.
  const Json target = Json::array({m.year, m.month});
  execute(
      shop,
      "INSERT OR IGNORE INTO report_archive_deleted (year, month) SELECT year, month FROM report_archive WHERE year = ? AND month = ?",
      target);
  execute(shop,
          "DELETE FROM report_archive WHERE year = ? AND month = ? AND EXISTS (SELECT 1 FROM report_archive_deleted d "
          "WHERE d.year = report_archive.year AND d.month = report_archive.month)",
          target);
  EXPECT_EQ(shop.count("report_archive"), 0);
  EXPECT_EQ(shop.count("report_archive_deleted"), 1);

  EXPECT_TRUE(candidates().empty());
  run_job();
  // A run that read its candidates before the deletion cannot bring the month back either.
  EXPECT_EQ(archive(m), 0);
  EXPECT_EQ(shop.count("report_archive"), 0);
  // The live rows were never touched.
  EXPECT_EQ(shop.count("acquisitions"), 1);
  (void)p;
}

TEST_F(ArchiveJob, TwoOverlappingRunsBothSucceedAndWriteTheMonthOnce) {
  const auto p = shop.buy({.imei1 = "1"}, 1000);
  shop.exec("UPDATE acquisitions SET date = '" + in_month(1) + "'");
  shop.add_sale({.phone_id = p.phone_id, .acquisition_id = p.acquisition_id, .price = 1500, .date = in_month(1)});
  // Both runs read their candidates before either writes.
  const auto first = candidates();
  const auto second = candidates();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(archive(first[0]), 1);
  EXPECT_EQ(archive(second[0]), 0);  // ignored, not an error
  EXPECT_EQ(shop.count("report_archive"), 1);
}

}  // namespace
