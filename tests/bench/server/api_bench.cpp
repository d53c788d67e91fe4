// The API's heaviest reads and its sale, in process and without HTTP, on a shop of 200 000
// phones (100 000 in stock, 100 000 sold): what the statements cost before the server adds its part.
#include <benchmark/benchmark.h>

#include <memory>

#include "server/api/endpoints.h"
#include "support/shop_db.h"

namespace {

// Filled on the first call and kept for the process, so whichever benchmark runs first builds it
// before its timed loop starts. The sales and purchases of BM_CreateSale stay in it for later
// runs.
test_support::ShopDb& big_shop() {
  static std::unique_ptr<test_support::ShopDb> shop;
  if (!shop) {
    shop = std::make_unique<test_support::ShopDb>();
    shop->add_trading_history(200000);
  }
  return *shop;
}

// An ApiError marks the run as failed with its message, so the time of a refused call is not
// reported as a result.
void fail_on_refusal(benchmark::State& state, const server::api::Answer& answer) {
  if (const auto* refusal = std::get_if<server::api::ApiError>(&answer)) state.SkipWithError(refusal->message.c_str());
}

void BM_ListPhonesAll(benchmark::State& state) {
  auto pool = big_shop().pool();
  for (auto _ : state) fail_on_refusal(state, server::api::list_phones(pool, {}));
}

void BM_Dashboard(benchmark::State& state) {
  auto pool = big_shop().pool();
  for (auto _ : state) fail_on_refusal(state, server::api::dashboard(pool));
}

void BM_CreateSale(benchmark::State& state) {
  auto& shop = big_shop();
  auto pool = shop.pool();
  const server::api::Caller caller{1, "Bench", "127.0.0.1"};
  // Paid in full, 1500000 of 1500000; only phone_id changes between iterations.
  trade::SaleArgs sale;
  sale.price = 1500000;
  sale.amount_paid = 1500000;
  sale.payment_method = "cash";
  sale.payment_label = "Nakit";
  for (auto _ : state) {
    // Each iteration sells a phone bought just for it, and the purchase is kept off the clock.
    state.PauseTiming();
    sale.phone_id = shop.buy({}, 1000000).phone_id;
    state.ResumeTiming();
    fail_on_refusal(state, server::api::create_sale(pool, caller, sale));
  }
}

BENCHMARK(BM_ListPhonesAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dashboard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateSale)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
