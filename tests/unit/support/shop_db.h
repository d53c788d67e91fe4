// A shop database for tests: a temporary HOME whose data folder holds a kivo.db built by our own
// migrator from the 18 shipped migrations, a pool on it registered as "sqlite:kivo.db", and small
// helpers that insert the rows a scenario needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "shell/plugins/sql/sql.h"

namespace test_support {

// The URL under which the fixture registers its pool, as the interface loads it.
inline constexpr std::string_view kShopUrl = "sqlite:kivo.db";

struct PhoneRow {
  std::optional<std::string> imei1;
  std::optional<std::string> imei2;
  std::optional<std::int64_t> brand_id = 1;  // "Apple" of the seed rows
  std::optional<std::string> model = "iPhone 13";
  std::optional<std::string> color;
  std::optional<std::int64_t> storage_gb = 128;
  std::optional<std::string> cosmetic_grade = "İyi";
  std::optional<std::int64_t> battery_health = 90;
  std::string ownership = "stock";
  std::string status = "in_stock";
  std::optional<std::string> region = "domestic";
  std::optional<std::string> warranty_until;
  std::optional<std::string> etiket_numarasi;
  std::optional<std::string> notes;
  std::optional<std::string> created_at;  // default: the column default (now, local time)
};

struct ContactRow {
  std::string type = "supplier";
  std::string full_name = "Ali Veli";
  std::optional<std::string> phone_number = "05321234567";
};

struct AcquisitionRow {
  std::int64_t phone_id = 0;
  std::int64_t price = 0;
  std::optional<std::int64_t> contact_id;
  std::string payment_method = "cash";
  std::optional<std::string> date;  // default: the column default (now, local time)
  std::optional<std::string> contact_name;
  std::optional<std::string> contact_phone;
  bool make_current = true;  // point the phone's current_acquisition_id at the new row
};

struct SaleRow {
  std::int64_t phone_id = 0;
  std::int64_t acquisition_id = 0;
  std::int64_t price = 0;
  std::optional<std::int64_t> amount_paid;  // default: the full price
  std::optional<std::int64_t> contact_id;
  std::string payment_method = "cash";
  std::optional<std::string> commission_type;
  std::optional<std::int64_t> commission_value;
  std::int64_t commission_amount = 0;
  std::optional<std::string> date;
  std::optional<std::string> contact_name;
  std::optional<std::string> contact_phone;
  bool mark_sold = true;  // set the phone's status to "sold"
};

struct ExpenseRow {
  std::int64_t phone_id = 0;
  std::int64_t acquisition_id = 0;
  std::string category = "Ekran";
  std::int64_t amount = 0;
  std::optional<std::string> date;
  std::optional<std::string> deleted_at;
};

struct TillRow {
  std::string direction = "in";
  std::string method = "cash";
  std::int64_t amount = 0;
  std::optional<std::string> ref_type;
  std::optional<std::int64_t> ref_id;
  std::optional<std::string> note;
  std::optional<std::string> date;
};

struct LedgerRow {
  std::int64_t contact_id = 0;
  std::string ref_type = "payment";
  std::optional<std::int64_t> ref_id;
  std::int64_t debit = 0;
  std::int64_t credit = 0;
  std::optional<std::string> note;
  std::optional<std::string> date;
};

// A phone bought once: the phone row and its current acquisition.
struct Purchase {
  std::int64_t phone_id = 0;
  std::int64_t acquisition_id = 0;
};

class ShopDb {
 public:
  // A temporary HOME (set in the environment for the fixture's life) with a fully migrated kivo.db,
  // the device tables, and its pool registered under kShopUrl by the plug-in's own load. The file is
  // a copy of one built by our migrator once per test process; the load then checks all 18.
  ShopDb();
  // The same HOME and file, migrated only up to `version` with the first migrations of the shipped
  // list; nothing is registered. For upgrade scenarios: call migrate_to_latest() or load() later.
  explicit ShopDb(std::int64_t version);
  ~ShopDb();
  ShopDb(const ShopDb&) = delete;
  ShopDb& operator=(const ShopDb&) = delete;

  const std::filesystem::path& home() const { return home_; }
  // HOME/Library/Application Support/riv.ovadadurav.azo
  std::filesystem::path data_dir() const;
  // data_dir() / "kivo.db"
  std::filesystem::path db_file() const;

  // The registry the fixture's pool is registered in (empty for a partially migrated fixture until
  // load() is called).
  db::PoolRegistry& registry() { return registry_; }
  // The registered pool; for a partially migrated fixture, a pool on the file opened on first use.
  db::PoolHandle pool();
  db::Pool::Lease connection() { return pool()->acquire(); }

  // Runs the plug-in's load of kShopUrl over the shipped migrations (migrator, device tables,
  // registration); the answer is the load's own.
  util::Result<std::string> load();
  // Applies the shipped migrations up to `version` on a connection of its own.
  util::Status migrate_to(std::int64_t version);

  // Statements for scenarios and checks.
  void exec(std::string_view sql);
  std::int64_t scalar(std::string_view sql);              // first column of the first row, as an integer
  std::optional<std::string> text(std::string_view sql);  // same, as text (nullopt for NULL/no row)
  std::int64_t count(std::string_view table);             // rows in `table` (a name from the test itself)
  // count() of each table.
  std::map<std::string, std::int64_t> counts(const std::vector<std::string>& tables);
  // Every row of each table in rowid order, as text: equal snapshots mean nothing was written.
  std::string snapshot(const std::vector<std::string>& tables);

  // Inserts; each answers the new row's id.
  std::int64_t add_brand(std::string_view name, std::int64_t sort_order = 0);
  std::int64_t add_contact(const ContactRow& row = {});
  std::int64_t add_phone(const PhoneRow& row = {});
  std::int64_t add_acquisition(const AcquisitionRow& row);
  std::int64_t add_sale(const SaleRow& row);
  std::int64_t add_expense(const ExpenseRow& row);
  std::int64_t add_till_entry(const TillRow& row);
  std::int64_t add_ledger_entry(const LedgerRow& row);
  // For benchmarks: `phones` phones of nine brands, half of them sold, each with its purchase and
  // till row, and the sold ones with their sale and till row; then ANALYZE. One transaction.
  void add_trading_history(std::int64_t phones);
  // A phone row and its first acquisition at `price`, the phone pointing at it.
  Purchase buy(const PhoneRow& phone, std::int64_t price, std::optional<std::int64_t> contact_id = std::nullopt);

  // "datetime('now','localtime', <modifier>)" computed by SQLite, e.g. local_time("-40 days").
  std::string local_time(std::string_view modifier = "+0 seconds");

 private:
  void make_home();
  std::filesystem::path home_;
  std::optional<std::string> saved_home_;
  db::PoolRegistry registry_;
  db::PoolHandle pool_;
};

// A shop kept for the whole process under `size`: made on first use and filled by running the
// statements `fill(size)` gives, then handed out again for every later call with that size. For
// benchmarks that measure the same shop many times.
ShopDb& shop_of_size(std::int64_t size, std::string (*fill)(std::int64_t size));

// The text with every line feed preceded by a carriage return: a migration as a Windows checkout
// would have written it.
std::string with_crlf(const std::string& text);

}  // namespace test_support
