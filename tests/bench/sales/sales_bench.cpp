// What the sales list and the checkout's stock list cost through the SQL bridge as the shop grows,
// at a thousand and at a hundred thousand sales. Before the runs, each statement's query plan at
// the larger size is printed. Then the sale itself (save_sale_impl of a cash sale, as the checkout
// and the API record it) beside one durable commit of a one-row change on the same database: what
// the sale costs above what writing anything at all costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sales/statements.h"
#include "support/fresh_stock.h"
#include "trade/trade.h"

namespace {

using sales_test::bridge_select;
using sales_test::search_values;

// A shop with `sales` sold phones (every other sale to a customer contact, every tenth with an
// expense on its purchase) and a stock of a tenth as many phones, at most 500, as a shop keeps on
// its shelves. Built once per size and kept for every run of that size.
std::string fill_shop(std::int64_t sales) {
  const std::string n = std::to_string(sales);
  const std::string stock = std::to_string(std::min<std::int64_t>(sales / 10, 500));
  return "BEGIN;"
         "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
         n + " + " + stock +
         ") "
         "INSERT INTO phones (imei1, brand_id, model, color, storage_gb, cosmetic_grade, region, status, ownership) "
         "SELECT printf('35%013d', i), 1 + i % 9, 'Model ' || (i % 50), CASE i % 3 WHEN 0 THEN 'Siyah' WHEN 1 THEN 'Beyaz' ELSE 'Mavi' END, "
         "128, 'İyi', 'domestic', CASE WHEN i <= " +
         n +
         " THEN 'sold' ELSE 'in_stock' END, 'stock' FROM k;"
         "INSERT INTO acquisitions (phone_id, price, payment_method, source, date) "
         "SELECT id, 1000000 + id, 'cash', 'walk_in', datetime('2020-01-01', '+' || (id * 7) || ' minutes') FROM phones;"
         "UPDATE phones SET current_acquisition_id = id;"
         "INSERT INTO expenses (phone_id, acquisition_id, category, amount) "
         "SELECT id, id, 'Ekran', 25000 FROM phones WHERE id % 10 = 0;"
         "INSERT INTO contacts (type, full_name, phone_number) "
         "SELECT 'customer', 'Musteri ' || id || ' Bey', printf('0532%07d', id) FROM phones WHERE status = 'sold' AND id % 2 = 0;"
         "INSERT INTO sales (phone_id, acquisition_id, contact_id, price, amount_paid, payment_method, commission_type, "
         "commission_value, commission_amount, date, contact_name) "
         "SELECT p.id, p.id, c.id, 1500000, CASE WHEN p.id % 7 = 0 THEN 500000 ELSE 1500000 END, "
         "CASE WHEN p.id % 3 = 0 THEN 'pos' ELSE 'cash' END, CASE WHEN p.id % 3 = 0 THEN 'percent' END, "
         "CASE WHEN p.id % 3 = 0 THEN 239 END, CASE WHEN p.id % 3 = 0 THEN 35850 ELSE 0 END, "
         "datetime('2020-01-01', '+' || (p.id * 7 + 3) || ' minutes'), c.full_name "
         "FROM phones p LEFT JOIN contacts c ON c.phone_number = printf('0532%07d', p.id) WHERE p.status = 'sold';"
         "COMMIT; ANALYZE;";
}

test_support::ShopDb& shop_of(std::int64_t sales) { return test_support::shop_of_size(sales, fill_shop); }

// A search for the customer of the oldest sale: it matches one row only, so the whole list is read
// while looking for 300.
std::string rare_customer() { return "Musteri 2 Bey"; }

void print_plan(test_support::ShopDb& shop, const char* what, const std::string& sql, const shell::sql::Json& values) {
  std::printf("Query plan, %s:\n", what);
  for (const auto& step : bridge_select(shop, "EXPLAIN QUERY PLAN " + sql, values)) {
    std::printf("  %s\n", step["detail"].get<std::string>().c_str());
  }
}

void BM_SalesList(benchmark::State& state) {
  auto& shop = shop_of(state.range(0));
  const auto values = search_values("");
  for (auto _ : state) benchmark::DoNotOptimize(bridge_select(shop, sales_test::sales_list_sql(), values));
}

void BM_SalesListSearch(benchmark::State& state) {
  auto& shop = shop_of(state.range(0));
  const auto values = search_values(rare_customer());
  for (auto _ : state) {
    const auto rows = bridge_select(shop, sales_test::sales_list_sql(), values);
    if (rows.empty()) state.SkipWithError("the search found nothing");
  }
}

void BM_SaleStock(benchmark::State& state) {
  auto& shop = shop_of(state.range(0));
  const auto values = search_values("");
  for (auto _ : state) benchmark::DoNotOptimize(bridge_select(shop, sales_test::sale_stock_sql(), values));
}

void BM_SaleStockSearch(benchmark::State& state) {
  auto& shop = shop_of(state.range(0));
  const auto values = search_values("Beyaz");
  for (auto _ : state) benchmark::DoNotOptimize(bridge_select(shop, sales_test::sale_stock_sql(), values));
}

// An IMEI of the oldest phone in stock: one match, so the whole stock is read.
void BM_SaleStockRareSearch(benchmark::State& state) {
  auto& shop = shop_of(state.range(0));
  const auto values = search_values(*shop.text("SELECT imei1 FROM phones WHERE status = 'in_stock' ORDER BY id LIMIT 1"));
  for (auto _ : state) {
    const auto rows = bridge_select(shop, sales_test::sale_stock_sql(), values);
    if (rows.size() != 1) state.SkipWithError("the IMEI search did not find its one phone");
  }
}

constexpr int kSales = 1000;  // per run: one fresh phone each, so every run has its own stock

void BM_SaveSaleImpl(benchmark::State& state) {
  auto& shop = shop_of(100000);
  const auto phones = test_support::stock_fresh_phones(shop, kSales);
  auto pool = shop.pool();
  std::size_t next = 0;
  for (auto _ : state) {
    const trade::SaleArgs sale{.phone_id = phones[next++],
                               .price = 1500000,
                               .amount_paid = 1500000,
                               .payment_method = "cash",
                               .payment_label = "Nakit"};
    if (!trade::save_sale_impl(pool, sale)) state.SkipWithError("the sale was refused");
  }
}

// BEGIN IMMEDIATE, one new row, COMMIT, with every statement prepared before the clock starts: the
// cost of a durable commit itself on this file (synchronous FULL, WAL). The row is a real change: a
// write that leaves a row as it was dirties no page, and its commit writes nothing.
void BM_OneDurableCommit(benchmark::State& state) {
  auto& shop = shop_of(100000);
  shop.exec("CREATE TABLE IF NOT EXISTS bench_commits (n INTEGER)");
  auto lease = shop.connection();
  auto begin = lease->prepare("BEGIN IMMEDIATE");
  auto change = lease->prepare("INSERT INTO bench_commits VALUES (1)");
  auto commit = lease->prepare("COMMIT");
  for (auto _ : state) {
    begin.run();
    begin.reset();
    change.run();
    change.reset();
    commit.run();
    commit.reset();
  }
}

BENCHMARK(BM_SalesList)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalesListSearch)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaleStock)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaleStockSearch)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaleStockRareSearch)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
// Side by side in one run, three times each.
BENCHMARK(BM_OneDurableCommit)->Iterations(kSales)->Repetitions(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveSaleImpl)->Iterations(kSales)->Repetitions(3)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto& shop = shop_of(100000);
  print_plan(shop, "sales list", sales_test::sales_list_sql(), search_values(""));
  print_plan(shop, "sales list with a search", sales_test::sales_list_sql(), search_values(rare_customer()));
  print_plan(shop, "sale stock", sales_test::sale_stock_sql(), search_values(""));
  print_plan(shop, "sale stock with a search", sales_test::sale_stock_sql(), search_values("35693803564"));
  std::fflush(stdout);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
