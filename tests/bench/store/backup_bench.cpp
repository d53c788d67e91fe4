// The backup of a shop that has sold 100 000 phones: one VACUUM INTO of the whole file while the
// database stays open.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "store/store.h"
#include "support/shop_db.h"

namespace {

// All rows go in under one transaction with five statements prepared once, so filling costs one
// commit, not one per row. Each pass writes a phone, its acquisition, the link back to it, the
// sale and its till entry.
void fill_with_sales(test_support::ShopDb& db, int sales) {
  auto lease = db.connection();
  db::Transaction tx(*lease);
  auto phone = lease->prepare(
      "INSERT INTO phones(imei1, brand_id, model, storage_gb, cosmetic_grade, battery_health, status, region) "
      "VALUES (?1, 1, 'iPhone 13', 128, 'İyi', 90, 'sold', 'domestic')");
  auto acquisition = lease->prepare("INSERT INTO acquisitions(phone_id, price) VALUES (?1, ?2)");
  auto current = lease->prepare("UPDATE phones SET current_acquisition_id=?1 WHERE id=?2");
  auto sale = lease->prepare("INSERT INTO sales(phone_id, acquisition_id, price, amount_paid) VALUES (?1, ?2, ?3, ?3)");
  auto till = lease->prepare(
      "INSERT INTO till_entries(direction, amount, ref_type, ref_id, note) VALUES ('in', ?1, 'sale', ?2, "
      "'Telefon satışı (Nakit)')");
  for (int i = 0; i < sales; ++i) {
    phone.bind(1, std::to_string(350000000000000LL + i));
    phone.run();
    phone.reset();
    // Read before the next insert replaces it: the acquisition and the sale both need this id.
    auto phone_id = lease->last_insert_rowid();
    acquisition.bind(1, phone_id).bind(2, std::int64_t{1000000 + i});
    acquisition.run();
    acquisition.reset();
    auto acquisition_id = lease->last_insert_rowid();
    // The phone exists before its acquisition does, so the link has to be filled in afterwards.
    current.bind(1, acquisition_id).bind(2, phone_id);
    current.run();
    current.reset();
    sale.bind(1, phone_id).bind(2, acquisition_id).bind(3, std::int64_t{1500000 + i});
    sale.run();
    sale.reset();
    // The last insert is now the sale, so this is the sale's id that the till entry refers to.
    till.bind(1, std::int64_t{1500000 + i}).bind(2, lease->last_insert_rowid());
    till.run();
    till.reset();
  }
  tx.commit();
}

void BM_BackupOf100000Sales(benchmark::State& state) {
  test_support::ShopDb db;
  fill_with_sales(db, 100000);
  auto target = db.home() / "bench.kivobackup";
  for (auto _ : state) {
    // Each pass writes to the same target path; filling happened before the loop and is not timed.
    auto done = store::backup_database(db.registry(), target);
    if (!done) state.SkipWithError(done.error().c_str());
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(target));
}

// Wall-clock time, because CPU time would leave out the waiting for the disk.
BENCHMARK(BM_BackupOf100000Sales)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
