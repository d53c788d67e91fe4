// What the interface's first data access costs: opening the shop database and checking it.
#include <benchmark/benchmark.h>

#include <string>

#include "shell/plugins/sql/sql.h"
#include "shopdb/shopdb.h"
#include "support/shop_db.h"

namespace {

// The whole load of an up-to-date database: a new pool, the migrator finding all 18 applied with
// matching checksums, the device tables already there, the registration.
void BM_LoadUpToDateDatabase(benchmark::State& state) {
  test_support::ShopDb shop;
  const shell::sql::LoadPlan plan{shop.data_dir(), &shopdb::schema()};
  for (auto _ : state) {
    db::PoolRegistry registry;
    auto loaded = shell::sql::load(registry, test_support::kShopUrl, plan);
    if (!loaded) state.SkipWithError(loaded.error().c_str());
    benchmark::DoNotOptimize(registry.find(test_support::kShopUrl));
  }
}
BENCHMARK(BM_LoadUpToDateDatabase)->Unit(benchmark::kMillisecond);

// The migrator alone on an open connection: read the bookkeeping rows, compare 18 digests.
void BM_CheckUpToDateDatabase(benchmark::State& state) {
  test_support::ShopDb shop;
  auto lease = shop.connection();
  for (auto _ : state) {
    auto checked = db::migrate(*lease, shopdb::migrations());
    if (!checked) state.SkipWithError(checked.error().c_str());
  }
}
BENCHMARK(BM_CheckUpToDateDatabase)->Unit(benchmark::kMicrosecond);

// A new user's first load: the file created and all 18 migrations applied.
void BM_LoadNewDatabase(benchmark::State& state) {
  test_support::ShopDb shop(0);
  const shell::sql::LoadPlan plan{shop.data_dir(), &shopdb::schema()};
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* name : {"kivo.db", "kivo.db-wal", "kivo.db-shm"}) std::filesystem::remove(shop.data_dir() / name);
    db::PoolRegistry registry;
    state.ResumeTiming();
    auto loaded = shell::sql::load(registry, test_support::kShopUrl, plan);
    if (!loaded) state.SkipWithError(loaded.error().c_str());
    state.PauseTiming();
    registry.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadNewDatabase)->Unit(benchmark::kMillisecond);

// Rows shaped like the phones list (ten columns: integers, texts, a real, a null), made by the
// statement itself, as the page's large selects read them.
std::string rows_statement(std::int64_t count) {
  return "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(count) +
         ") SELECT i AS id, printf('35%013d', i) AS imei, 'Apple' AS brand, 'iPhone ' || (11 + i % 5) AS model, "
         "CASE i % 3 WHEN 0 THEN 'in_stock' WHEN 1 THEN 'sold' ELSE 'reserved' END AS status, "
         "1500000 + i * 7 AS purchase_price, 80 + i % 20 AS battery_health, 0.18 * i AS ratio, "
         "datetime('2025-01-01', printf('+%d minutes', i)) AS created_at, "
         "CASE WHEN i % 2 THEN NULL ELSE 'Kutulu, faturalı — şarj aleti yok' END AS notes FROM k";
}

// A large select written as the text the page is sent: the statement plus the row writer.
void BM_SelectText(benchmark::State& state) {
  test_support::ShopDb shop;
  db::PoolRegistry registry;
  auto loaded = shell::sql::load(registry, test_support::kShopUrl, {shop.data_dir(), &shopdb::schema()});
  if (!loaded) state.SkipWithError(loaded.error().c_str());
  const std::string query = rows_statement(state.range(0));
  for (auto _ : state) {
    auto text = shell::sql::select_text(registry, test_support::kShopUrl, query, shell::sql::Json::array());
    if (!text) state.SkipWithError(text.error().c_str());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SelectText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same statement read to its end with nothing written: what the writer costs is the difference.
void BM_SelectStatementOnly(benchmark::State& state) {
  test_support::ShopDb shop;
  db::PoolRegistry registry;
  auto loaded = shell::sql::load(registry, test_support::kShopUrl, {shop.data_dir(), &shopdb::schema()});
  if (!loaded) state.SkipWithError(loaded.error().c_str());
  const std::string query =
      "SELECT count(*) AS n, max(id), max(imei), max(brand), max(model), max(status), "
      "max(purchase_price), max(battery_health), max(ratio), max(created_at), max(notes) FROM (" +
      rows_statement(state.range(0)) + ")";
  for (auto _ : state) {
    auto text = shell::sql::select_text(registry, test_support::kShopUrl, query, shell::sql::Json::array());
    if (!text) state.SkipWithError(text.error().c_str());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SelectStatementOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
