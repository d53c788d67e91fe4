/*
 * Gives each test a shop database of its own in a temporary home, and the helpers to fill and read
 * it. The plain constructor copies a template migrated once per process and puts it through the
 * real load; the one with a version migrates an empty file only that far and registers nothing.
 * Both move HOME to the new home first, and the destructor closes the database before it restores
 * HOME and deletes the folder. The add_ helpers write single rows straight into the tables and
 * return their ids, while add_trading_history fills a whole shop in one go.
 */
#include "support/shop_db.h"

#include <stdlib.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "shopdb/shopdb.h"
#include "util/identity.h"

namespace test_support {

namespace {

// Filters by version number and keeps the list's order: first(15) gives the migrations numbered up
// to and including 15, as an older release would have applied them.
std::vector<db::Migration> first(std::int64_t version) {
  std::vector<db::Migration> list;
  for (const auto& migration : shopdb::migrations()) {
    if (migration.version <= version) list.push_back(migration);
  }
  return list;
}

// mkdtemp writes the unique name over the six X's, so the pattern has to be a writable string of
// its own; the changed string is then the path returned.
std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kivo-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  return pattern;
}

// A fully migrated database built once per test process by our migrator; each fixture starts from
// a copy of it and then runs the real load, which finds every migration applied and checks them.
// Closing the last connection folds the WAL into the file, so copying the one file is enough.
class Template {
 public:
  Template() : dir_(make_temp_dir()) {
    auto connection = db::Connection::open(file());
    auto migrated = db::migrate(connection, shopdb::migrations());
    if (!migrated) throw std::runtime_error("the template database did not migrate: " + migrated.error());
    // Device tables and own indexes are made apart from the migrations, so both steps are needed
    // for the template to match a shop that has been opened.
    shopdb::ensure_device_tables(connection);
    shopdb::ensure_own_indexes(connection);
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor, which would
  // end the test program.
  ~Template() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path file() const { return dir_ / "kivo.db"; }

 private:
  std::filesystem::path dir_;
};

// Built on the first call and shared from then on. A test program that uses only versioned shops
// never pays for it.
const Template& shared_template() {
  static const Template instance;
  return instance;
}

}  // namespace

// The old HOME is kept before it is replaced, and stays unset if there was none, so the destructor
// can tell restoring from unsetting. The data folder is created here because neither copying a
// file nor opening a database makes its parent folders.
void ShopDb::make_home() {
  home_ = make_temp_dir();
  if (const char* home = getenv("HOME")) saved_home_ = home;
  setenv("HOME", home_.c_str(), 1);
  std::filesystem::create_directories(data_dir());
}

// The copy must be in place before the load, which then finds a migrated file and has only to
// check it.
ShopDb::ShopDb() {
  make_home();
  std::filesystem::copy_file(shared_template().file(), db_file());
  auto loaded = load();
  if (!loaded) throw std::runtime_error("the shop database did not load: " + loaded.error());
}

// Skips the load on purpose of the schema: the database stays at the given version, and since
// nothing is registered, pool() opens the file itself when first asked.
ShopDb::ShopDb(std::int64_t version) {
  make_home();
  auto migrated = migrate_to(version);
  if (!migrated) throw std::runtime_error("the shop database did not migrate: " + migrated.error());
}

// Both holders of the pool let go before the folder is removed. Because HOME returns to the value
// found at construction, shops that overlap have to end in the reverse order of their making; a
// shop built inside a test with another one then hands HOME back to it.
ShopDb::~ShopDb() {
  registry_.clear();
  pool_.reset();
  if (saved_home_) {
    setenv("HOME", saved_home_->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

// Follows home_ and not the HOME variable, so the path stays right while a test has HOME pointing
// elsewhere.
std::filesystem::path ShopDb::data_dir() const {
  return home_ / "Library" / "Application Support" / std::string(util::kIdentifier);
}

std::filesystem::path ShopDb::db_file() const { return data_dir() / "kivo.db"; }

// The registered pool comes first, so the helpers and the code under test work on the same one.
// The private pool serves a shop that was never loaded, and is opened only once.
db::PoolHandle ShopDb::pool() {
  if (auto registered = registry_.find(kShopUrl)) return registered;
  if (!pool_) pool_ = db::Pool::open(db_file());
  return pool_;
}

// Loads under kShopUrl, the key that pool() looks up. A failure comes back as a result and is not
// thrown, so a test can check its message; only the constructor turns it into an exception.
util::Result<std::string> ShopDb::load() {
  shell::sql::LoadPlan plan{data_dir(), &shopdb::schema()};
  return shell::sql::load(registry_, kShopUrl, plan);
}

// Works on the file over a connection of its own that ends with the call, beside the registry and
// the pool.
util::Status ShopDb::migrate_to(std::int64_t version) {
  auto connection = db::Connection::open(db_file());
  return db::migrate(connection, first(version));
}

void ShopDb::exec(std::string_view sql) { connection()->exec(sql); }

// First column of the first row. A query without rows throws, so one that may find nothing should
// use an aggregate or COALESCE over one, as COUNT(*) gives a row even for an empty table.
std::int64_t ShopDb::scalar(std::string_view sql) {
  auto lease = connection();
  auto statement = lease->prepare(sql);
  if (!statement.step()) throw std::runtime_error("no row for: " + std::string(sql));
  return statement.column_int64(0);
}

// Empty both when there is no row and when the value is NULL; a test that must tell the two apart
// needs count() as well.
std::optional<std::string> ShopDb::text(std::string_view sql) {
  auto lease = connection();
  auto statement = lease->prepare(sql);
  if (!statement.step()) return std::nullopt;
  return statement.column_optional_text(0);
}

std::int64_t ShopDb::count(std::string_view table) { return scalar("SELECT COUNT(*) FROM \"" + std::string(table) + "\""); }

std::map<std::string, std::int64_t> ShopDb::counts(const std::vector<std::string>& tables) {
  std::map<std::string, std::int64_t> out;
  for (const auto& table : tables) out[table] = count(table);
  return out;
}

// Text to compare before and after an action: a "[table]" line, then one line a row with "|" after
// each value, such as "1|NULL|". Ordering by rowid makes equal contents give equal text. A NULL
// and the text "NULL" look the same in it.
std::string ShopDb::snapshot(const std::vector<std::string>& tables) {
  std::string out;
  auto lease = connection();
  for (const auto& table : tables) {
    out += "[" + table + "]\n";
    auto rows = lease->prepare("SELECT * FROM \"" + table + "\" ORDER BY rowid");
    while (rows.step()) {
      for (int i = 0; i < rows.column_count(); ++i) out += rows.column_optional_text(i).value_or("NULL") + "|";
      out += "\n";
    }
  }
  return out;
}

// The new id is read from the same lease that ran the insert, because SQLite keeps the last rowid
// per connection; the other add_ helpers depend on this too.
std::int64_t ShopDb::add_brand(std::string_view name, std::int64_t sort_order) {
  auto lease = connection();
  auto insert = lease->prepare("INSERT INTO brands (name, sort_order) VALUES (?1, ?2)");
  insert.bind(1, name).bind(2, sort_order);
  insert.run();
  return lease->last_insert_rowid();
}

std::int64_t ShopDb::add_contact(const ContactRow& row) {
  auto lease = connection();
  auto insert = lease->prepare("INSERT INTO contacts (type, full_name, phone_number) VALUES (?1, ?2, ?3)");
  insert.bind(1, row.type).bind(2, row.full_name).bind(3, row.phone_number);
  insert.run();
  return lease->last_insert_rowid();
}

// Only created_at has a fallback here, the present local time. The other columns are named in the
// insert, so their values are stored as given and the schema's defaults do not step in.
std::int64_t ShopDb::add_phone(const PhoneRow& row) {
  auto lease = connection();
  auto insert = lease->prepare(
      "INSERT INTO phones (imei1, imei2, brand_id, model, color, storage_gb, cosmetic_grade, battery_health, "
      "ownership, status, region, warranty_until, etiket_numarasi, notes, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
      "COALESCE(?15, datetime('now','localtime')))");
  insert.bind(1, row.imei1)
      .bind(2, row.imei2)
      .bind(3, row.brand_id)
      .bind(4, row.model)
      .bind(5, row.color)
      .bind(6, row.storage_gb)
      .bind(7, row.cosmetic_grade)
      .bind(8, row.battery_health)
      .bind(9, row.ownership)
      .bind(10, row.status)
      .bind(11, row.region)
      .bind(12, row.warranty_until)
      .bind(13, row.etiket_numarasi)
      .bind(14, row.notes)
      .bind(15, row.created_at);
  insert.run();
  return lease->last_insert_rowid();
}

std::int64_t ShopDb::add_acquisition(const AcquisitionRow& row) {
  auto lease = connection();
  auto insert = lease->prepare(
      "INSERT INTO acquisitions (phone_id, contact_id, date, price, payment_method, contact_name, contact_phone) "
      "VALUES (?1, ?2, COALESCE(?3, datetime('now','localtime')), ?4, ?5, ?6, ?7)");
  insert.bind(1, row.phone_id)
      .bind(2, row.contact_id)
      .bind(3, row.date)
      .bind(4, row.price)
      .bind(5, row.payment_method)
      .bind(6, row.contact_name)
      .bind(7, row.contact_phone);
  insert.run();
  const auto id = lease->last_insert_rowid();
  // Points the phone at this purchase. Without make_current the phone keeps the purchase it had,
  // which is how an older purchase can be added to its history.
  if (row.make_current) {
    auto point = lease->prepare("UPDATE phones SET current_acquisition_id = ?1 WHERE id = ?2");
    point.bind(1, id).bind(2, row.phone_id);
    point.run();
  }
  return id;
}

std::int64_t ShopDb::add_sale(const SaleRow& row) {
  auto lease = connection();
  auto insert = lease->prepare(
      "INSERT INTO sales (phone_id, acquisition_id, contact_id, date, price, payment_method, contact_name, "
      "contact_phone, commission_type, commission_value, commission_amount, amount_paid) "
      "VALUES (?1, ?2, ?3, COALESCE(?4, datetime('now','localtime')), ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  // An amount_paid left out counts as paid in full: a price of 2000 alone stores 2000 in both
  // columns. For a sale on credit, give the smaller amount explicitly.
  insert.bind(1, row.phone_id)
      .bind(2, row.acquisition_id)
      .bind(3, row.contact_id)
      .bind(4, row.date)
      .bind(5, row.price)
      .bind(6, row.payment_method)
      .bind(7, row.contact_name)
      .bind(8, row.contact_phone)
      .bind(9, row.commission_type)
      .bind(10, row.commission_value)
      .bind(11, row.commission_amount)
      .bind(12, row.amount_paid.value_or(row.price));
  insert.run();
  const auto id = lease->last_insert_rowid();
  // Moves the phone out of stock along with the sale; switched off, the sale row exists while the
  // phone keeps its status.
  if (row.mark_sold) {
    auto sold = lease->prepare("UPDATE phones SET status = 'sold' WHERE id = ?1");
    sold.bind(1, row.phone_id);
    sold.run();
  }
  return id;
}

std::int64_t ShopDb::add_expense(const ExpenseRow& row) {
  auto lease = connection();
  auto insert = lease->prepare(
      "INSERT INTO expenses (phone_id, acquisition_id, category, amount, date, deleted_at) "
      "VALUES (?1, ?2, ?3, ?4, COALESCE(?5, datetime('now','localtime')), ?6)");
  insert.bind(1, row.phone_id)
      .bind(2, row.acquisition_id)
      .bind(3, row.category)
      .bind(4, row.amount)
      .bind(5, row.date)
      .bind(6, row.deleted_at);
  insert.run();
  return lease->last_insert_rowid();
}

// The reference is a type and an id, such as 'sale' with the id of a sales row; nothing here looks
// up whether that row exists.
std::int64_t ShopDb::add_till_entry(const TillRow& row) {
  auto lease = connection();
  auto insert = lease->prepare(
      "INSERT INTO till_entries (date, direction, method, amount, ref_type, ref_id, note) "
      "VALUES (COALESCE(?1, datetime('now','localtime')), ?2, ?3, ?4, ?5, ?6, ?7)");
  insert.bind(1, row.date)
      .bind(2, row.direction)
      .bind(3, row.method)
      .bind(4, row.amount)
      .bind(5, row.ref_type)
      .bind(6, row.ref_id)
      .bind(7, row.note);
  insert.run();
  return lease->last_insert_rowid();
}

std::int64_t ShopDb::add_ledger_entry(const LedgerRow& row) {
  auto lease = connection();
  auto insert = lease->prepare(
      "INSERT INTO ledger_entries (contact_id, date, ref_type, ref_id, debit, credit, note) "
      "VALUES (?1, COALESCE(?2, datetime('now','localtime')), ?3, ?4, ?5, ?6, ?7)");
  insert.bind(1, row.contact_id)
      .bind(2, row.date)
      .bind(3, row.ref_type)
      .bind(4, row.ref_id)
      .bind(5, row.debit)
      .bind(6, row.credit)
      .bind(7, row.note);
  insert.run();
  return lease->last_insert_rowid();
}

// The phone goes in first because the purchase row needs its id.
Purchase ShopDb::buy(const PhoneRow& phone, std::int64_t price, std::optional<std::int64_t> contact_id) {
  Purchase purchase;
  purchase.phone_id = add_phone(phone);
  purchase.acquisition_id = add_acquisition({.phone_id = purchase.phone_id, .price = price, .contact_id = contact_id});
  return purchase;
}

// Meant for a fresh shop: the purchases are inserted one per phone and their ids are taken to
// equal the phones' ids, which holds only while both tables start empty. Brands 1 to 9 must exist.
// A count below 1 still makes one phone, since the recursion yields its first row before it tests
// the limit.
void ShopDb::add_trading_history(std::int64_t phones) {
  const std::string n = std::to_string(phones);
  // For i = 3: IMEI "35" and thirteen digits ending in 3, brand 4, odd and so sold, bought for
  // 100003 four days ago and sold for 150000 three days ago. The extra day keeps each purchase
  // before its sale, and the remainder by 730 spreads the dates over two years. One transaction
  // keeps large counts quick, and ANALYZE afterwards gives the query planner statistics of the
  // filled tables.
  exec(
      "BEGIN;"
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
      n +
      ") "
      "INSERT INTO phones (imei1, imei2, brand_id, model, cosmetic_grade, region, status, ownership, etiket_numarasi) "
      "SELECT printf('35%013d', i), printf('86%013d', i), 1 + i % 9, 'Model ' || (i % 50), 'İyi', 'domestic', "
      "CASE WHEN i % 2 = 1 THEN 'sold' ELSE 'in_stock' END, 'stock', 'B-' || i FROM k;"
      "INSERT INTO acquisitions (phone_id, price, payment_method, source, date) "
      "SELECT id, 100000 + id, 'cash', 'walk_in', datetime('now','localtime', '-' || (id % 730 + 1) || ' days') "
      "FROM phones;"
      "UPDATE phones SET current_acquisition_id = id;"
      "INSERT INTO till_entries (direction, method, amount, ref_type, ref_id, note, date) "
      "SELECT 'out', 'cash', price, 'acquisition', id, 'Telefon alışı', date FROM acquisitions;"
      "INSERT INTO sales (phone_id, acquisition_id, price, amount_paid, payment_method, date) "
      "SELECT id, id, 150000, 150000, 'cash', datetime('now','localtime', '-' || (id % 730) || ' days') "
      "FROM phones WHERE status = 'sold';"
      "INSERT INTO till_entries (direction, method, amount, ref_type, ref_id, note, date) "
      "SELECT 'in', 'cash', price, 'sale', id, 'Telefon satışı (Nakit)', date FROM sales;"
      "COMMIT; ANALYZE;");
}

// Uses the database's own clock and format, so the text compares directly with the dates that the
// add_ helpers fill in; "-1 days" gives this time yesterday.
std::string ShopDb::local_time(std::string_view modifier) {
  auto lease = connection();
  auto statement = lease->prepare("SELECT datetime('now','localtime', ?1)");
  statement.bind(1, modifier);
  statement.step();
  return statement.column_text(0);
}

// One shop for each pair of size and fill function, built on first use and kept to the end of the
// process. Callers with the same pair share it, so a change made by one is seen by the next.
ShopDb& shop_of_size(std::int64_t size, std::string (*fill)(std::int64_t size)) {
  static std::map<std::pair<std::int64_t, std::string (*)(std::int64_t)>, std::unique_ptr<ShopDb>> shops;
  auto& shop = shops[{size, fill}];
  if (!shop) {
    shop = std::make_unique<ShopDb>();
    shop->exec(fill(size));
  }
  return *shop;
}

// Expects text with plain "\n" line ends: "a\nb" becomes "a\r\nb", while a "\r\n" already there
// would become "\r\r\n".
std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace test_support
