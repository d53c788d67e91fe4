// What the money pages' heaviest statements cost through the SQL bridge as the shop grows: the
// dashboard's twelve figures at a thousand and a hundred thousand sales (beside the same figures
// computed one subquery each), the till's whole list at a hundred thousand rows (every row, two
// correlated lookups each, no limit), and the till page's list for a search over that book.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "money/statements.h"

namespace {

// `sales` phones bought and sold over the last two years (one every ten minutes, newest first),
// a tenth as many more in stock, and a purchase and a sale till row for each. Built once per size.
test_support::ShopDb& shop_of(std::int64_t sales) {
  static std::map<std::int64_t, std::unique_ptr<test_support::ShopDb>> shops;
  auto& shop = shops[sales];
  if (shop) return *shop;
  shop = std::make_unique<test_support::ShopDb>();
  const std::string n = std::to_string(sales + sales / 10);
  const std::string sold = std::to_string(sales);
  shop->exec(
      "BEGIN;"
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
      n +
      ") "
      "INSERT INTO phones (id, imei1, brand_id, model, status, ownership, current_acquisition_id, warranty_until) "
      "SELECT i, printf('35%013d', i), 1 + i % 9, 'Model ' || (i % 50), CASE WHEN i <= " +
      sold +
      " THEN 'sold' ELSE 'in_stock' END, "
      "'stock', i, date('now','localtime', printf('+%d days', i % 90)) FROM k;"
      "INSERT INTO acquisitions (id, phone_id, date, price) "
      "SELECT id, id, datetime('now','localtime', printf('-%d minutes', id * 10 + 600)), 100000 + id % 5000 FROM phones;"
      "INSERT INTO sales (id, phone_id, acquisition_id, date, price, amount_paid, payment_method, commission_amount) "
      "SELECT id, id, id, datetime('now','localtime', printf('-%d minutes', id * 10)), 150000, "
      "CASE WHEN id % 20 = 0 THEN 100000 ELSE 150000 END, CASE WHEN id % 3 = 0 THEN 'pos' ELSE 'cash' END, "
      "CASE WHEN id % 3 = 0 THEN 3585 ELSE 0 END FROM phones WHERE status = 'sold';"
      "INSERT INTO till_entries (date, direction, method, amount, ref_type, ref_id, note) "
      "SELECT date, 'out', 'cash', price, 'acquisition', id, 'Telefon alışı' FROM acquisitions;"
      "INSERT INTO till_entries (date, direction, method, amount, ref_type, ref_id, note) "
      "SELECT date, 'in', payment_method, amount_paid - commission_amount, 'sale', id, 'Telefon satışı' FROM sales;"
      "COMMIT; ANALYZE;");
  return *shop;
}

void run(benchmark::State& state, test_support::ShopDb& shop, const std::string& sql, std::size_t expect_at_least) {
  for (auto _ : state) {
    auto rows = shell::sql::select(shop.registry(), test_support::kShopUrl, sql, shell::sql::Json::array());
    if (!rows) {
      state.SkipWithError(rows.error().c_str());
      break;
    }
    if (rows->size() < expect_at_least) state.SkipWithError("too few rows");
    benchmark::DoNotOptimize(rows->size());
  }
}

void BM_DashboardKpis(benchmark::State& state) {
  auto& shop = shop_of(state.range(0));
  run(state, shop, money_test::statement("queries/dashboard-kpis.sql"), 1);
}
BENCHMARK(BM_DashboardKpis)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same twelve figures by one subquery each, as they are defined: the reference the shared
// statement is measured against, side by side in one run.
void BM_DashboardKpisOneSubqueryEach(benchmark::State& state) {
  auto& shop = shop_of(state.range(0));
  run(state, shop, money_test::kpis_one_subquery_each(), 1);
}
BENCHMARK(BM_DashboardKpisOneSubqueryEach)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The till's list at `range` till rows (half purchases, half sales).
void BM_TillEntries(benchmark::State& state) {
  auto& shop = shop_of(state.range(0) / 2);
  state.counters["rows"] = static_cast<double>(shop.scalar("SELECT COUNT(*) FROM till_entries"));
  run(state, shop, money_test::statement("queries/till-entries.sql"), static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_TillEntries)->Arg(100000)->Unit(benchmark::kMillisecond);

// The till page's list for a search in "Tümü", as the page reads it once the text rests: the 500
// newest matches with their balances and the count of all, at a hundred thousand sales.
void BM_TillPageSearch(benchmark::State& state) {
  static const char* const kNeedles[] = {"iphone", "ışık", "satış", "model 1"};
  const char* needle = kNeedles[state.range(0)];
  state.SetLabel(needle);
  auto& shop = shop_of(100000);
  const auto sql = money_test::statement("queries/till-page-rows.sql");
  const auto values = shell::sql::Json::array({"all", "2026-01-01", "2025-12-29", needle, 500});
  for (auto _ : state) {
    auto rows = shell::sql::select(shop.registry(), test_support::kShopUrl, sql, values);
    if (!rows) {
      state.SkipWithError(rows.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(rows->size());
  }
}
BENCHMARK(BM_TillPageSearch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
