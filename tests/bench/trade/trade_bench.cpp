// How long a purchase and a sale take as the shop grows. Both must cost about the same at a
// thousand and at a hundred thousand phones: every lookup they make goes through an index.
#include <benchmark/benchmark.h>

#include <string>

#include "support/shop_db.h"
#include "trade/trade.h"

namespace {

// A shop of `phones` phones, half of them sold, each with its purchase and till row, and the sold
// ones with their sale. Built once per size and kept for every run of that size.
std::string fill_shop(std::int64_t phones) {
  const std::string n = std::to_string(phones);
  return "BEGIN;"
         "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
         n +
         ") "
         "INSERT INTO phones (imei1, imei2, brand_id, model, cosmetic_grade, region, status, ownership, etiket_numarasi) "
         "SELECT printf('35%013d', i), printf('86%013d', i), 1 + i % 9, 'Model ' || (i % 50), 'İyi', 'domestic', "
         "CASE WHEN i % 2 = 1 THEN 'sold' ELSE 'in_stock' END, 'stock', 'B-' || i FROM k;"
         "INSERT INTO acquisitions (phone_id, price, payment_method, source) "
         "SELECT id, 100000 + id, 'cash', 'walk_in' FROM phones;"
         "UPDATE phones SET current_acquisition_id = id;"
         "INSERT INTO till_entries (direction, method, amount, ref_type, ref_id, note) "
         "SELECT 'out', 'cash', price, 'acquisition', id, 'Telefon alışı' FROM acquisitions;"
         "INSERT INTO sales (phone_id, acquisition_id, price, amount_paid, payment_method) "
         "SELECT id, id, 150000, 150000, 'cash' FROM phones WHERE status = 'sold';"
         "INSERT INTO till_entries (direction, method, amount, ref_type, ref_id, note) "
         "SELECT 'in', 'cash', price, 'sale', id, 'Telefon satışı (Nakit)' FROM sales;"
         "COMMIT; ANALYZE;";
}

test_support::ShopDb& shop_of(std::int64_t phones) { return test_support::shop_of_size(phones, fill_shop); }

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
