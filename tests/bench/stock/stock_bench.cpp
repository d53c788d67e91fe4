// What the phones page, its counts and the phone card cost through the SQL bridge as the shop grows,
// at a thousand and at a hundred thousand phones. Before the runs, the query plan of each statement
// at the larger size is printed, so a table scan where an index would serve shows at once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "stock/statements.h"

namespace {

using shell::sql::Json;

// A shop of `phones` phones, each with its purchase, two in five with an expense (one in ten of
// those deleted), half of them sold with their sale, the rest spread over the other statuses; one in
// three has a tag. Built once per size and kept for every run of that size.
std::string fill_shop(std::int64_t phones) {
  const std::string n = std::to_string(phones);
  return "BEGIN;"
         "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
         n +
         ") "
         "INSERT INTO phones (imei1, brand_id, model, color, storage_gb, cosmetic_grade, battery_health, region, status, "
         "ownership, etiket_numarasi) "
         "SELECT printf('35%013d', i), CASE WHEN i % 97 = 0 THEN NULL ELSE 1 + i % 9 END, 'Model ' || (i % 50), "
         "CASE i % 3 WHEN 0 THEN 'Siyah' WHEN 1 THEN 'Mavi' ELSE 'Beyaz' END, 128, 'İyi', 80 + i % 20, 'domestic', "
         "CASE WHEN i % 2 = 1 THEN 'sold' WHEN i % 10 = 2 THEN 'reserved' WHEN i % 10 = 4 THEN 'scrap' "
         "WHEN i % 10 = 6 THEN 'returned' ELSE 'in_stock' END, 'stock', "
         "CASE WHEN i % 3 = 0 THEN 'R-' || i END FROM k;"
         "INSERT INTO acquisitions (phone_id, price, payment_method, source) SELECT id, 100000 + id, 'cash', 'walk_in' FROM phones;"
         "UPDATE phones SET current_acquisition_id = id;"
         "INSERT INTO expenses (phone_id, acquisition_id, category, amount, deleted_at) "
         "SELECT id, id, 'Ekran', 2500, CASE WHEN id % 50 = 0 THEN datetime('now','localtime') END FROM phones WHERE id % 5 < 2;"
         "INSERT INTO sales (phone_id, acquisition_id, price, amount_paid, payment_method) "
         "SELECT id, id, 150000, 150000, 'cash' FROM phones WHERE status = 'sold';"
         "COMMIT; ANALYZE;";
}

test_support::ShopDb& shop_of(std::int64_t phones) { return test_support::shop_of_size(phones, fill_shop); }

struct Statement {
  const char* name;
  std::string sql;
  Json values;
};

// The statements as the pages run them; the card's detail is for a phone in the middle of the table.
std::vector<Statement> statements(std::int64_t phones) {
  return {
      {"phones, tab all", stock_test::stock_sql("phones"), stock_test::phone_list_values("all", "", "")},
      {"phones, tab in_stock", stock_test::stock_sql("phones"), stock_test::phone_list_values("in_stock", "", "")},
      {"phones, tab scrap", stock_test::stock_sql("phones"), stock_test::phone_list_values("scrap", "", "")},
      {"phones, search", stock_test::stock_sql("phones"), stock_test::phone_list_values("all", "Model 8", "")},
      {"phones, search without a match", stock_test::stock_sql("phones"),
       stock_test::phone_list_values("all", "Nokia", "")},
      {"phones, tag search", stock_test::stock_sql("phones"), stock_test::phone_list_values("all", "", "R-12")},
      {"status counts", stock_test::stock_sql("phone-counts"), Json::array()},
      {"card detail", stock_test::stock_sql("phone-detail"), Json::array({phones / 2})},
  };
}

void BM_Statement(benchmark::State& state) {
  auto& shop = shop_of(state.range(0));
  const auto statement = statements(state.range(0))[static_cast<std::size_t>(state.range(1))];
  state.SetLabel(statement.name);
  std::size_t rows = 0;
  for (auto _ : state) {
    auto found = shell::sql::select(shop.registry(), test_support::kShopUrl, statement.sql, statement.values);
    if (!found) {
      state.SkipWithError(found.error().c_str());
      return;
    }
    rows = found->size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t phones : {1000, 100000}) {
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(statements(phones).size()); ++i) b->Args({phones, i});
  }
}
BENCHMARK(BM_Statement)->Apply(Sizes)->Unit(benchmark::kMillisecond);

void print_plans(std::int64_t phones) {
  auto& shop = shop_of(phones);
  std::printf("Query plans at %lld phones:\n", static_cast<long long>(phones));
  for (const auto& statement : statements(phones)) {
    std::printf("-- %s\n", statement.name);
    auto plan = shell::sql::select(shop.registry(), test_support::kShopUrl, "EXPLAIN QUERY PLAN " + statement.sql,
                                   statement.values);
    if (!plan) {
      std::printf("   (no plan: %s)\n", plan.error().c_str());
      continue;
    }
    for (const auto& step : *plan) std::printf("   %s\n", step["detail"].get<std::string>().c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  print_plans(100000);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
