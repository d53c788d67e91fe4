// What the interface's first data access costs: opening the shop database and checking it.
#include <benchmark/benchmark.h>

#include "shell/plugins/sql/sql.h"
#include "store/migrations.h"
#include "support/shop_db.h"

namespace {

// The whole load of an up-to-date database: a new pool, the migrator finding all 18 applied with
// matching checksums, the device tables already there, the registration.
void BM_LoadUpToDateDatabase(benchmark::State& state) {
  test_support::ShopDb shop;
  const shell::sql::LoadPlan plan{shop.data_dir(), &store::shop_migrations()};
  for (auto _ : state) {
    shell::sql::Registry registry;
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
    auto checked = shell::sql::migrate(*lease, store::shop_migrations());
    if (!checked) state.SkipWithError(checked.error().c_str());
  }
}
BENCHMARK(BM_CheckUpToDateDatabase)->Unit(benchmark::kMicrosecond);

// A new user's first load: the file created and all 18 migrations applied.
void BM_LoadNewDatabase(benchmark::State& state) {
  test_support::ShopDb shop(0);
  const shell::sql::LoadPlan plan{shop.data_dir(), &store::shop_migrations()};
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* name : {"kivo.db", "kivo.db-wal", "kivo.db-shm"}) std::filesystem::remove(shop.data_dir() / name);
    shell::sql::Registry registry;
    state.ResumeTiming();
    auto loaded = shell::sql::load(registry, test_support::kShopUrl, plan);
    if (!loaded) state.SkipWithError(loaded.error().c_str());
    state.PauseTiming();
    registry.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadNewDatabase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
