#include "trade/lookups.h"
#include "trade_fixture.h"

namespace trade_test {
namespace {

class QueryPlan : public TradeDb {};

// The lookups that run on every purchase, sale, collection and edit must find their row through an
// index, so that they cost the same in a shop of a thousand phones and of a hundred thousand.
TEST_F(QueryPlan, TradeLookupsSearchAnIndexNeverScanATable) {
  for (int i = 0; i < 50; ++i) {
    stocked_phone({.imei1 = "35" + std::to_string(1000 + i),
                   .imei2 = "86" + std::to_string(1000 + i),
                   .etiket_numarasi = "T-" + std::to_string(i)});
  }
  shop.exec("ANALYZE");
  const char* statements[] = {trade::detail::kKnownPhoneSql, trade::detail::kImeiHolderSql,
                              trade::detail::kTagHolderSql,  trade::detail::kSellablePhoneSql,
                              trade::detail::kOpenSaleSql,   trade::detail::kDeletePhoneChecksSql};
  for (const char* sql : statements) {
    auto plan = rows(std::string("EXPLAIN QUERY PLAN ") + sql);
    ASSERT_FALSE(plan.empty()) << sql;
    bool searched = false;
    for (const auto& step : plan) {
      const std::string step_text = step.back().value_or("");
      EXPECT_FALSE(step_text.starts_with("SCAN")) << sql << "\n  plan step: " << step_text;
      searched = searched || step_text.find("SEARCH") != std::string::npos;
    }
    EXPECT_TRUE(searched) << sql;
  }
}

}  // namespace
}  // namespace trade_test
