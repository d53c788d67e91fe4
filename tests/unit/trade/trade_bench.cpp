// How long a purchase and a sale take as the shop grows. Both must cost about the same at a
// thousand and at a hundred thousand phones: every lookup they make goes through an index.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "support/shop_db.h"
#include "trade/trade.h"

namespace {

// A shop with the trading history of `phones` phones (ShopDb::add_trading_history), built once per
// size and kept for every run of that size.
test_support::ShopDb& shop_of(std::int64_t phones) {
  static std::map<std::int64_t, std::unique_ptr<test_support::ShopDb>> shops;
  auto& shop = shops[phones];
  if (shop) return *shop;
  shop = std::make_unique<test_support::ShopDb>();
  shop->add_trading_history(phones);
  return *shop;
}

void BM_SavePurchase(benchmark::State& state) {
  auto& shop = shop_of(state.range(0));
  auto pool = shop.pool();
  static std::int64_t serial = 0;
  trade::PurchaseArgs args;
  args.brand_name = "Apple";
  args.model = "iPhone 15";
  args.cosmetic_grade = "Sıfır Gibi";
  args.battery_health = 95;
  args.region = "import";
  args.checks = {{"face_id_ok", true}, {"camera_ok", true}, {"sim_ok", false}};
  args.contact_name = "Ali Veli";
  args.contact_phone = "05321234567";
  args.price = 2500000;
  args.payment_method = "cash";
  args.payment_label = "Nakit";
  for (auto _ : state) {
    ++serial;
    args.imei = "99" + std::to_string(1000000000000 + serial);
    args.etiket_numarasi = "N-" + std::to_string(serial);
    auto id = trade::save_purchase_impl(pool, args);
    if (!id) state.SkipWithError(id.error().c_str());
  }
}

void BM_SaveSale(benchmark::State& state) {
  auto& shop = shop_of(state.range(0));
  auto pool = shop.pool();
  trade::SaleArgs args;
  args.price = 1500000;
  args.amount_paid = 1500000;
  args.payment_method = "pos";
  args.payment_label = "Kredi Kartı";
  args.customer_name = "Ayşe Yılmaz";
  args.customer_phone = "05320000000";
  args.commission_type = "percent";
  args.commission_value = 239;
  for (auto _ : state) {
    state.PauseTiming();
    const auto phone = shop.add_phone({});
    shop.add_acquisition({.phone_id = phone, .price = 1000000});
    args.phone_id = phone;
    state.ResumeTiming();
    auto id = trade::save_sale_impl(pool, args);
    if (!id) state.SkipWithError(id.error().c_str());
  }
}

BENCHMARK(BM_SavePurchase)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveSale)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
