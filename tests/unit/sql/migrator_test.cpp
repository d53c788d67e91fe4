// The migrator over the shop's 18 migrations: a new file, upgrades of populated databases, the
// refusals, rollback and retry, and the recovery of an interrupted rebuild of `phones`.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "shell/plugins/sql/sql.h"
#include "shopdb/shopdb.h"
#include "sql/sql_text.h"
#include "support/shop_db.h"

namespace {

using test_support::ShopDb;

// Calls OpenSSL directly instead of db::checksum, so a mistake in that function can't hide by
// being compared with itself. The buffer has room for the largest digest and is then cut to the
// size reported, 48 bytes for SHA-384.
db::Blob sha384(const std::string& text) {
  db::Blob digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha384(), nullptr);
  digest.resize(size);
  return digest;
}

// Copies the migrations up to and including `version` in list order: 0 gives an empty list and 18
// the whole set.
std::vector<db::Migration> first(std::int64_t version) {
  std::vector<db::Migration> list;
  for (const auto& migration : shopdb::migrations()) {
    if (migration.version <= version) list.push_back(migration);
  }
  return list;
}

// Every row of every table that exists in the database, as text per column, for the columns named.
using Snapshot = std::map<std::string, std::vector<std::string>>;

std::vector<std::string> columns_of(db::Connection& connection, const std::string& table) {
  auto info = connection.prepare("SELECT name FROM pragma_table_info(?1)");
  info.bind(1, table);
  std::vector<std::string> names;
  while (info.step()) names.push_back(info.column_text(0));
  return names;
}

// Rows of the shop's tables keyed "table.column", ordered by row id. The bookkeeping table is left
// out: migrating adds to it.
Snapshot snapshot(db::Connection& connection, const Snapshot* only_columns_of = nullptr) {
  // Collects the table names first and closes that statement, then reads each column with a query
  // of its own. Ordering every query by rowid makes position n in each column of a table belong to
  // the same row.
  Snapshot out;
  std::vector<std::string> tables;
  {
    auto list = connection.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name <> 'kivo_migrations'");
    while (list.step()) tables.push_back(list.column_text(0));
  }
  for (const auto& table : tables) {
    for (const auto& column : columns_of(connection, table)) {
      const std::string key = table + "." + column;
      // With an earlier snapshot given, columns that it lacks are skipped, so columns added by an
      // upgrade don't count as differences. A column that has since disappeared is simply absent
      // from the result, so the comparison still fails.
      if (only_columns_of != nullptr && !only_columns_of->contains(key)) continue;
      // quote() keeps types apart that plain text would merge: a null reads as NULL, the text NULL
      // reads as 'NULL' with its quotes, and the number 4 differs from the text '4'.
      auto rows = connection.prepare("SELECT quote(\"" + column + "\") FROM \"" + table + "\" ORDER BY rowid");
      // Creates the entry before any row is read, so the columns of an empty table appear with an
      // empty list and their later loss is noticed.
      auto& values = out[key];
      while (rows.step()) values.push_back(rows.column_text(0));
    }
  }
  return out;
}

// One line for each violation: the child table, the row's id and the parent table it points to. An
// empty result means every reference resolves.
std::vector<std::string> foreign_key_problems(db::Connection& connection) {
  auto check = connection.prepare("SELECT \"table\" || ' ' || rowid || ' ' || parent FROM pragma_foreign_key_check");
  std::vector<std::string> problems;
  while (check.step()) problems.push_back(check.column_text(0));
  return problems;
}

// SQLite answers with a single row "ok" when it finds nothing wrong, and otherwise with rows of
// problems; only the first row is read, which is enough to tell the two apart.
std::string integrity(db::Connection& connection) {
  auto check = connection.prepare("PRAGMA integrity_check");
  check.step();
  return check.column_text(0);
}

std::int64_t recorded_count(ShopDb& shop) { return shop.scalar("SELECT COUNT(*) FROM kivo_migrations"); }

// The shop's rows as they would stand in a database of `version`: two suppliers and customers, five
// phones (graded with the letters before migration 10, with RAM before migration 7, pointing at the
// catalogue only once migration 2 has filled it), purchases, a live and a soft-deleted sale,
// expenses, checks (from migration 3), ledger and till rows.
void seed(ShopDb& shop, std::int64_t version) {
  // The grade column has a CHECK that accepts only the letters in the old schema, so the seed must
  // use the spelling that belongs to the version.
  const bool letters = version < 10;
  // In version 1 the brands and models tables are still empty, so a reference to brand 1 would
  // point at no row.
  const bool catalogue = version >= 2;
  shop.exec(
      "INSERT INTO contacts (id, type, full_name, phone_number) VALUES "
      "(1, 'supplier', 'Ali Veli', '05321112233'), (2, 'customer', 'Ayşe Kaya', '05334445566')");
  // The columns every seeded version has. The conditional ones are appended in a fixed order that
  // the `phone` lambda below must follow exactly: version 5 adds region, warranty_until and
  // ram_gb, while version 8 adds region, warranty_until and model.
  std::string columns =
      "id, imei1, imei2, brand_id, model_id, color, storage_gb, cosmetic_grade, battery_health, status, "
      "current_acquisition_id, notes";
  if (version >= 3) columns += ", region";
  if (version >= 4) columns += ", warranty_until";
  if (version < 7) columns += ", ram_gb";
  if (version >= 8) columns += ", model";
  if (version >= 14) columns += ", etiket_numarasi";
  // Every member holds SQL source, not a value: text carries its own single quotes, and NULL
  // without quotes inserts a null.
  struct Phone {
    std::string values;  // the columns up to `notes`
    const char* region;
    const char* warranty;
    const char* ram;
    const char* model;
    const char* tag;
  };
  // Repeats the version tests made for `columns`, in the same order. A new optional column needs a
  // matching line in both places, or values land in the wrong column or the insert fails.
  auto phone = [&](const Phone& p) {
    std::string values = p.values;
    if (version >= 3) values += std::string(", ") + p.region;
    if (version >= 4) values += std::string(", ") + p.warranty;
    if (version < 7) values += std::string(", ") + p.ram;
    if (version >= 8) values += std::string(", ") + p.model;
    if (version >= 14) values += std::string(", ") + p.tag;
    shop.exec("INSERT INTO phones (" + columns + ") VALUES (" + values + ")");
  };
  auto grade = [&](const char* letter, const char* label) { return std::string(letters ? letter : label); };
  // The brand and model ids are those filled in by migration 2; before that the reference becomes
  // NULL and the phone has no catalogue entry.
  auto ref = [&](const char* id) { return std::string(catalogue ? id : "NULL"); };
  phone({"1, '351111111111111', '352222222222222', " + ref("1") + ", " + ref("3") + ", 'Siyah', 128, " +
             grade("'A'", "'Sıfır Gibi'") + ", 91, 'sold', 1, 'kutulu'",
         "'domestic'", "'2025-06-01'", "4", "'iPhone 13'", "'A-154'"});
  phone({"2, '353333333333333', NULL, " + ref("2") + ", " + ref("9") + ", NULL, 256, " + grade("'B'", "'İyi'") +
             ", 80, 'in_stock', 2, NULL",
         "'import'", "NULL", "8", "'Galaxy S21'", "NULL"});
  // No brand, model text or storage, but a grade and a tag, so the upgrade has to leave its model
  // empty instead of inventing one.
  phone({"3, '354444444444444', NULL, NULL, NULL, NULL, NULL, " + grade("'C'", "'Normal'") + ", NULL, 'in_stock', 3, NULL",
         "NULL", "NULL", "NULL", "NULL", "'b-7'"});
  // A brand without a model id: its model name exists only as free text, and therefore only when
  // the seed starts at version 8 or later.
  phone({"4, '355555555555555', NULL, " + ref("1") + ", NULL, 'Mavi', 64, " + grade("'D'", "'Temiz Kullanılmış'") +
             ", 70, 'in_stock', 4, NULL",
         "'domestic'", "NULL", "NULL", "'iPhone 11'", "NULL"});
  // Nearly everything is null, including the acquisition and the grade, to show that rebuilding
  // the table carries nulls through.
  phone({"5, '356666666666666', NULL, " + ref("3") + ", NULL, NULL, NULL, NULL, NULL, 'in_stock', NULL, NULL", "NULL",
         "NULL", "NULL", "NULL", "NULL"});
  std::string acquisition_columns = "id, phone_id, contact_id, price, payment_method";
  if (version >= 11) acquisition_columns += ", contact_name, contact_phone";
  // Differs on purpose from the contact row of the same supplier, so an upgrade that copied the
  // contact again over an existing snapshot would be noticed.
  const std::string snapshot_of_seller = version >= 11 ? ", 'Ali (o gün)', '0500'" : "";
  const std::string no_snapshot = version >= 11 ? ", NULL, NULL" : "";
  shop.exec("INSERT INTO acquisitions (" + acquisition_columns + ") VALUES (1, 1, 1, 900000, 'cash'" + snapshot_of_seller +
            "), (2, 2, NULL, 500000, 'transfer'" + no_snapshot + "), (3, 3, 1, 100, 'pos'" + snapshot_of_seller +
            "), (4, 4, NULL, 200, 'mixed'" + no_snapshot + ")");
  std::string sale_columns = "id, phone_id, acquisition_id, contact_id, price, payment_method, deleted_at";
  std::string live = "1, 1, 1, 2, 1000000, 'pos', NULL";
  // A soft-deleted sale, which the upgrade must carry along and fill in like a live one.
  std::string removed = "2, 2, 2, NULL, 600000, 'cash', '2024-01-01 10:00:00'";
  if (version >= 11) {
    sale_columns += ", contact_name, contact_phone";
    live += ", 'Ayşe (o gün)', '0501'";
    removed += ", NULL, NULL";
  }
  if (version >= 13) {
    sale_columns += ", commission_type, commission_value, commission_amount";
    // The amount fits the rate when 239 is read in hundredths of a percent: 1000000 * 239 / 10000
    // = 23900.
    live += ", 'percent', 239, 23900";
    removed += ", NULL, NULL, 0";
  }
  if (version >= 15) {
    sale_columns += ", amount_paid";
    // Less than the price of 1000000, so a kept value can be told from one that the upgrade filled
    // in with the full price.
    live += ", 400000";
    removed += ", 600000";
  }
  shop.exec("INSERT INTO sales (" + sale_columns + ") VALUES (" + live + "), (" + removed + ")");
  // Acquisition 2 has a live expense of 3000 and a deleted one of 100, which lets the cost check
  // later prove that deleted expenses are left out.
  shop.exec(
      "INSERT INTO expenses (id, phone_id, acquisition_id, category, description, amount, deleted_at) VALUES "
      "(1, 1, 1, 'screen', NULL, 5000, NULL), (2, 2, 2, 'battery', 'pil', 3000, NULL), "
      "(3, 2, 2, 'other', NULL, 100, '2024-02-01 10:00:00')");
  // The table exists only from migration 3 on; inserting earlier would fail.
  if (version >= 3) {
    shop.exec("INSERT INTO phone_checks (phone_id, check_key) VALUES (1, 'face_id'), (1, 'true_tone'), (2, 'spen')");
  }
  // The supplier's entries cancel out, while the customer's leave 1000000 - 400000 = 600000 open,
  // the unpaid part of sale 1.
  shop.exec(
      "INSERT INTO ledger_entries (contact_id, ref_type, ref_id, debit, credit, note) VALUES "
      "(1, 'acquisition', 1, 0, 900000, 'Telefon alışı'), (1, 'payment', 1, 900000, 0, 'Alış ödemesi (Nakit)'), "
      "(2, 'sale', 1, 1000000, 0, 'Telefon satışı'), (2, 'payment', 1, 0, 400000, 'Satış tahsilatı (POS)')");
  shop.exec(
      "INSERT INTO till_entries (direction, method, amount, ref_type, ref_id, note) VALUES "
      "('out', 'cash', 900000, 'acquisition', 1, 'Telefon alışı'), ('in', 'pos', 400000, 'sale', 1, 'Telefon satışı (POS)'), "
      "('in', 'cash', 2500, 'manual', NULL, '[Aksesuar] kılıf')");
}

TEST(Migrator, ANewFileGetsEighteenRecordedMigrations) {
  ShopDb shop(0);  // an empty HOME and data folder; the file is removed so the load creates it
  std::filesystem::remove(shop.db_file());
  ASSERT_FALSE(std::filesystem::exists(shop.db_file()));
  auto loaded = shop.load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, "sqlite:kivo.db");
  EXPECT_TRUE(std::filesystem::exists(shop.db_file()));
  EXPECT_EQ(shop.text("PRAGMA journal_mode"), "wal");

  auto lease = shop.connection();
  auto rows = lease->prepare(
      "SELECT version, description, success, checksum, execution_time, installed_on FROM kivo_migrations ORDER BY version");
  // The query is ordered by version and this list is walked in step with it, so the test also
  // depends on the shipped list being in version order.
  const auto& shipped = shopdb::migrations();
  ASSERT_EQ(shipped.size(), 18u);
  for (const auto& migration : shipped) {
    SCOPED_TRACE(migration.version);
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.column_int64(0), migration.version);
    EXPECT_EQ(rows.column_text(1), migration.description);
    EXPECT_EQ(rows.column_int64(2), 1);
    EXPECT_EQ(rows.column_kind(3), db::Kind::Blob);
    EXPECT_EQ(rows.column_blob(3), sha384(migration.sql));
    EXPECT_EQ(rows.column_blob(3).size(), 48u);
    EXPECT_GE(rows.column_int64(4), 0);  // -1 until the migration committed, then its running time
    EXPECT_FALSE(rows.is_null(5));
  }
  // Nothing may follow the 18 rows already consumed.
  EXPECT_FALSE(rows.step());
  EXPECT_TRUE(foreign_key_problems(*lease).empty());
  EXPECT_EQ(integrity(*lease), "ok");
}

TEST(Migrator, AnUpToDateDatabaseIsOnlyChecked) {
  ShopDb shop;
  auto lease = shop.connection();
  const auto before = snapshot(*lease);
  // SQLite raises this number with every schema change, so even a table dropped and recreated
  // identically would show, which comparing the rows alone would miss.
  const auto schema_before = shop.scalar("PRAGMA schema_version");
  EXPECT_TRUE(db::migrate(*lease, shopdb::migrations()).ok());
  EXPECT_EQ(shop.scalar("PRAGMA schema_version"), schema_before);
  EXPECT_EQ(snapshot(*lease), before);
  EXPECT_EQ(recorded_count(shop), 18);
}

TEST(Migrator, TheStateAfterTheFirstMigration) {
  ShopDb shop(1);
  // Unlike snapshot(), this count leaves out only the bookkeeping table, so any internal table of
  // SQLite's own is part of the 24.
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'kivo_migrations'"), 24);
  // The name filter leaves out the indexes SQLite creates itself for UNIQUE and PRIMARY KEY
  // constraints.
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 9);
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'view'"), 7);
  auto lease = shop.connection();
  const std::vector<std::string> phones = {"id",
                                           "imei1",
                                           "imei2",
                                           "brand_id",
                                           "model_id",
                                           "color",
                                           "storage_gb",
                                           "ram_gb",
                                           "serial_no",
                                           "cosmetic_grade",
                                           "battery_health",
                                           "battery_cycles",
                                           "ownership",
                                           "status",
                                           "current_acquisition_id",
                                           "list_price",
                                           "notes",
                                           "created_at",
                                           "updated_at",
                                           "deleted_at"};
  // Compares order as well as names, since columns_of returns them as the table defines them.
  EXPECT_EQ(columns_of(*lease, "phones"), phones);
  EXPECT_EQ(columns_of(*lease, "acquisitions").size(), 12u);
  EXPECT_EQ(columns_of(*lease, "sales").size(), 13u);
  EXPECT_NO_THROW(lease->exec("INSERT INTO phones (imei1, cosmetic_grade) VALUES ('1', 'D')"));
  // Uses another IMEI than the row above, so the refusal can only come from the grade and not from
  // a duplicate.
  EXPECT_THROW(lease->exec("INSERT INTO phones (imei1, cosmetic_grade) VALUES ('2', 'İyi')"), db::Error);
  // The IMEI is still required at this version; migration 16 lifts that.
  EXPECT_THROW(lease->exec("INSERT INTO phones (imei1) VALUES (NULL)"), db::Error);
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM pragma_table_info('v_stock_aging')"), 3);
}

TEST(Migrator, TheCommentOnlyMigrationChangesNothingButIsRecorded) {
  ShopDb shop(11);
  // Index 11 is version 12, the migration applied below.
  EXPECT_TRUE(sql_text::statements(shopdb::migrations().at(11).sql).empty());
  // Compares the full definitions, not just the names. The inner ORDER BY keeps the joined text
  // independent of the order in which objects were created.
  const auto schema = shop.text("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name)");
  ASSERT_TRUE(shop.migrate_to(12).ok());
  EXPECT_EQ(shop.text("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name)"), schema);
  EXPECT_EQ(recorded_count(shop), 12);
}

// Populated databases of older releases reach the final version with every row intact.
class Upgrade : public ::testing::TestWithParam<std::int64_t> {};

// Seeds a database as it stood at the starting version, takes a snapshot, loads it to version 18
// and compares every column that existed before. Columns whose values change by design are removed
// from the snapshot and checked one by one further down.
TEST_P(Upgrade, ReachesTheLatestVersionWithEveryRowIntact) {
  const std::int64_t from = GetParam();
  ShopDb shop(from);
  seed(shop, from);
  Snapshot before;
  {
    auto lease = shop.connection();
    before = snapshot(*lease);
  }
  if (from < 10) before.erase("phones.cosmetic_grade");  // relabelled; checked below
  if (from < 2) {
    // Empty until the catalogue, the settings and the owner's account arrive with migration 2.
    std::erase_if(before, [](const auto& entry) {
      return entry.first.starts_with("brands.") || entry.first.starts_with("models.") ||
             entry.first.starts_with("settings.") || entry.first.starts_with("users.");
    });
  }
  if (from < 7) {
    // The column that migration 7 drops; every other column of those phones must come through.
    ASSERT_EQ(before.at("phones.ram_gb"), (std::vector<std::string>{"4", "8", "NULL", "NULL", "NULL"}));
    before.erase("phones.ram_gb");
  }

  auto loaded = shop.load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(recorded_count(shop), 18);
  auto lease = shop.connection();
  // Passing `before` as the filter limits the new snapshot to the old columns; a lost column or a
  // changed, missing or extra row still makes the maps differ.
  EXPECT_EQ(snapshot(*lease, &before), before);
  EXPECT_TRUE(foreign_key_problems(*lease).empty());
  EXPECT_EQ(integrity(*lease), "ok");
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM pragma_table_info('phones') WHERE name = 'ram_gb'"), 0);
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM brands"), 9);
  // Starting below 3, the upgrade creates this table but has no checks to put in it.
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM phone_checks"), from >= 3 ? 3 : 0);
  EXPECT_EQ(shop.text("SELECT region FROM phones WHERE id = 2"),
            from >= 3 ? std::optional<std::string>("import") : std::nullopt);
  EXPECT_EQ(shop.text("SELECT warranty_until FROM phones WHERE id = 1"),
            from >= 4 ? std::optional<std::string>("2025-06-01") : std::nullopt);

  // Relabelled grades (migration 10).
  const std::vector<std::optional<std::string>> grades = {"Sıfır Gibi", "İyi", "Normal", "Temiz Kullanılmış", std::nullopt};
  // Phone n is compared with entry n - 1. Databases seeded with A, B, C and D must end with the
  // same labels as those seeded with the labels directly, and the null of phone 5 must stay null.
  for (int id = 1; id <= 5; ++id) {
    EXPECT_EQ(shop.text("SELECT cosmetic_grade FROM phones WHERE id = " + std::to_string(id)), grades[id - 1]) << id;
  }
  // The model text (migration 8): copied from the catalogue, or as written.
  // A database from before the catalogue (migration 2) has no model to copy.
  const auto catalogued = [&](const char* model) { return from >= 2 ? std::optional<std::string>(model) : std::nullopt; };
  EXPECT_EQ(shop.text("SELECT model FROM phones WHERE id = 1"), catalogued("iPhone 13"));
  EXPECT_EQ(shop.text("SELECT model FROM phones WHERE id = 2"), catalogued("Galaxy S21"));
  EXPECT_EQ(shop.text("SELECT model FROM phones WHERE id = 3"), std::nullopt);
  // Migration 8 has no model id to copy from for this phone, so only text already written in the
  // model column can be there.
  EXPECT_EQ(shop.text("SELECT model FROM phones WHERE id = 4"),
            from >= 8 ? std::optional<std::string>("iPhone 11") : std::nullopt);
  // The contact snapshots (migration 11).
  EXPECT_EQ(shop.text("SELECT contact_name FROM acquisitions WHERE id = 1"), from >= 11 ? "Ali (o gün)" : "Ali Veli");
  EXPECT_EQ(shop.text("SELECT contact_phone FROM acquisitions WHERE id = 3"), from >= 11 ? "0500" : "05321112233");
  // This purchase has no contact, so there is nothing to copy and the name stays null.
  EXPECT_EQ(shop.text("SELECT contact_name FROM acquisitions WHERE id = 2"), std::nullopt);
  EXPECT_EQ(shop.text("SELECT contact_name FROM sales WHERE id = 1"), from >= 11 ? "Ayşe (o gün)" : "Ayşe Kaya");
  EXPECT_EQ(shop.text("SELECT contact_phone FROM sales WHERE id = 2"), std::nullopt);
  // Commissions (migration 13) and what was paid (migration 15).
  EXPECT_EQ(shop.scalar("SELECT commission_amount FROM sales WHERE id = 1"), from >= 13 ? 23900 : 0);
  EXPECT_EQ(shop.scalar("SELECT commission_type IS NULL FROM sales WHERE id = 1"), from >= 13 ? 0 : 1);
  // Sales from before migration 15 count as paid in full, so the price of 1000000 is filled in; a
  // recorded 400000 is kept.
  EXPECT_EQ(shop.scalar("SELECT amount_paid FROM sales WHERE id = 1"), from >= 15 ? 400000 : 1000000);
  // Holds for both paths: filled in from the price of 600000, or seeded with that same amount.
  EXPECT_EQ(shop.scalar("SELECT amount_paid FROM sales WHERE id = 2"), 600000);  // soft-deleted ones too
  // Counts live sales still owing money. Only sale 1 can qualify, and only when its partial
  // payment was recorded before the upgrade.
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM sales WHERE deleted_at IS NULL AND amount_paid < price"), from >= 15 ? 1 : 0);
  // Free-text expense categories (migration 9): the old codes stay, any text is accepted now.
  EXPECT_EQ(shop.text("SELECT category FROM expenses WHERE id = 1"), "screen");
  EXPECT_NO_THROW(shop.exec("INSERT INTO expenses (phone_id, acquisition_id, category, amount) VALUES (1, 1, 'Kargo', 1)"));
  // Phones without IMEI (migration 16) and case-sensitive tags (migration 17).
  EXPECT_NO_THROW(shop.exec("INSERT INTO phones (imei1) VALUES (NULL)"));
  // The second insert matters: any number of phones without IMEI must be able to stand side by
  // side in spite of the uniqueness rule.
  EXPECT_NO_THROW(shop.exec("INSERT INTO phones (imei1) VALUES (NULL)"));
  // Differs only in case from the tag of phone 1, so it would collide if tags were compared
  // without regard to case.
  EXPECT_NO_THROW(shop.exec("INSERT INTO phones (etiket_numarasi) VALUES ('a-154')"));
  // Only databases seeded at 14 or later gave phone 1 its tag; without it there is nothing to
  // collide with.
  if (from >= 14) {
    EXPECT_THROW(shop.exec("INSERT INTO phones (etiket_numarasi) VALUES ('A-154')"), db::Error);
  }
  // The views read the upgraded rows.
  EXPECT_EQ(shop.scalar("SELECT total_cost FROM v_phone_cost WHERE acquisition_id = 2"), 503000);
  // Acquisition 1 cost 900000 plus 5000, so the profit is 1000000 - 905000 - 1 = 94999, or 71099
  // once the commission of 23900 is recorded. The calculation uses the sale price, not the amount
  // paid so far.
  EXPECT_EQ(shop.scalar("SELECT net_profit FROM v_phone_profit WHERE sale_id = 1"),
            1000000 - (from >= 13 ? 23900 : 0) - 905000 - 1);  // the "Kargo" expense added above
  // Phones 2, 3 and 4. Phone 1 is sold, and phone 5 and those inserted by this test have no
  // acquisition.
  EXPECT_EQ(shop.scalar("SELECT phone_count FROM v_stock_value"), 3);
}

// The starting points lie on both sides of the changes that seed() knows about, such as 9 and 10
// for the grades or 14 and 15 for the amount paid.
INSTANTIATE_TEST_SUITE_P(FromOlderReleases, Upgrade, ::testing::Values(1, 2, 3, 4, 5, 6, 7, 9, 10, 12, 14, 15, 16, 17));

// A disagreement can come from either side: `tamper` changes the database, `modify` changes the
// list handed to the migrator.
struct Refusal {
  const char* what;
  std::int64_t recorded_up_to;
  std::string tamper;   // statement run on the recorded database
  std::int64_t modify;  // version whose shipped text gets one more byte (0: none)
  std::string message;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of the
// type; it makes a failing case print its description.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.what; }

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, RefuseTheDatabaseAndWriteNothing) {
  const auto& c = GetParam();
  ShopDb shop(c.recorded_up_to);
  if (!c.tamper.empty()) shop.exec(c.tamper);
  // A copy, so the altered text stays within this case. One added newline is enough to give a
  // different digest.
  auto migrations = shopdb::migrations();
  if (c.modify != 0) migrations.at(c.modify - 1).sql += "\n";

  Snapshot before;
  std::string schema_before;
  {
    auto lease = shop.connection();
    before = snapshot(*lease);
    schema_before = *shop.text("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master ORDER BY name)");
  }
  // snapshot() leaves out the bookkeeping table, so its versions and digests are compared
  // separately, with the blobs turned into hex to fit in one text.
  const auto rows_before = shop.text("SELECT group_concat(version || ':' || hex(checksum)) FROM kivo_migrations");
  {
    auto connection = db::Connection::open(shop.db_file());
    // Calls the migrator directly because shop.load() has no parameter for the altered list.
    auto result = db::migrate(connection, migrations);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.message);
  }
  auto lease = shop.connection();
  // In the cases recorded up to 10 or 12, later migrations are still pending. Equal rows and
  // schema show that the refusal comes before any of them is applied.
  EXPECT_EQ(snapshot(*lease), before);
  EXPECT_EQ(shop.text("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master ORDER BY name)"), schema_before);
  EXPECT_EQ(shop.text("SELECT group_concat(version || ':' || hex(checksum)) FROM kivo_migrations"), rows_before);
}

// In the last case two versions are marked as failed, 9 named before 7 in the statement, and the
// message must name the lower one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        Refusal{"a text changed after release", 10, "", 5, "migration 5 was previously applied but has been modified"},
        Refusal{"the latest text changed", 18, "", 18, "migration 18 was previously applied but has been modified"},
        Refusal{"a database of a later release", 18,
                "INSERT INTO kivo_migrations (version, description, success, checksum, execution_time) "
                "VALUES (19, 'future', 1, x'00', 5)",
                0, "migration 19 was previously applied but is missing in the resolved migrations"},
        Refusal{"partially applied migrations", 12, "UPDATE kivo_migrations SET success = 0 WHERE version IN (9, 7)", 0,
                "migration 7 is partially applied; the database needs repair"}));

TEST(Migrator, ARefusedLoadRegistersNothing) {
  ShopDb shop(18);
  shop.exec("UPDATE kivo_migrations SET checksum = x'00' WHERE version = 3");
  for (int attempt = 0; attempt < 2; ++attempt) {  // refused at every load
    auto loaded = shop.load();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "migration 3 was previously applied but has been modified");
    // A refused load must not leave a usable entry behind, or callers could reach a database that
    // failed its check.
    EXPECT_EQ(shop.registry().find(test_support::kShopUrl), nullptr);
  }
}

TEST(Migrator, AFailingStatementRollsTheMigrationBackAndTheNextLoadRetries) {
  ShopDb shop(2);
  // A table of the user's own making in the way of migration 3, whose first statement succeeds.
  shop.exec("CREATE TABLE phone_checks (x)");
  auto loaded = shop.load();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "while executing migration 3: table phone_checks already exists");
  EXPECT_EQ(shop.registry().find(test_support::kShopUrl), nullptr);
  EXPECT_EQ(recorded_count(shop), 2);
  // The first statement of migration 3 adds this column and succeeds, so its absence shows that
  // the whole migration was rolled back and not just the failing statement.
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM pragma_table_info('phones') WHERE name = 'region'"), 0);

  // With the obstacle gone, the retry has to start migration 3 from its beginning, which works
  // only because no part of the first attempt remained.
  shop.exec("DROP TABLE phone_checks");
  loaded = shop.load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(recorded_count(shop), 18);
  EXPECT_NE(shop.registry().find(test_support::kShopUrl), nullptr);
}

// A rebuild of `phones` stopped between dropping the old table and renaming the new one leaves the
// rows only in phones_new. The next load must bring every phone back, not drop that copy.
struct Interruption {
  const char* what;
  std::int64_t rebuild;  // 10 or 16
  bool failed_rename;    // false: the process died right before the rename
};

void PrintTo(const Interruption& c, std::ostream* out) { *out << c.what; }

class InterruptedRebuild : public ::testing::TestWithParam<Interruption> {};

TEST_P(InterruptedRebuild, RecoversEveryPhone) {
  const auto& c = GetParam();
  // Stops one version short, so the rebuild is the first migration the load runs. Both starting
  // points, 9 and 15, lie after migration 7, so no seeded phone column is dropped on the way to
  // 18.
  ShopDb shop(c.rebuild - 1);
  seed(shop, c.rebuild - 1);
  std::map<std::string, std::vector<std::string>> phones_before;
  {
    auto lease = shop.connection();
    for (const auto& column : columns_of(*lease, "phones")) {
      // Migration 10 rewrites the grades, so they are checked by their final labels at the end.
      if (column == "cosmetic_grade") continue;
      auto rows = lease->prepare("SELECT quote(\"" + column + "\") FROM phones ORDER BY id");
      while (rows.step()) phones_before[column].push_back(rows.column_text(0));
    }
  }
  const auto& text = shopdb::migrations().at(c.rebuild - 1).sql;
  if (c.failed_rename) {
    // A view over phones makes the rename fail after the drop: the migration stops there.
    shop.exec("CREATE VIEW v_rogue AS SELECT imei1 FROM phones");
    auto failed = shop.load();
    ASSERT_FALSE(failed.ok());
    // Searches for the prefix only, because the rest of the message is SQLite's own wording.
    EXPECT_NE(failed.error().find("while executing migration " + std::to_string(c.rebuild)), std::string::npos);
    // Left in place, the view would make the rename fail again at the next load.
    shop.exec("DROP VIEW v_rogue");
  } else {
    // Cuts the shipped text just before the rename, so the crash case follows the real migration.
    // If that statement is ever spelled differently, the assertion stops the test.
    const auto rename = text.find("ALTER TABLE phones_new RENAME TO phones;");
    ASSERT_NE(rename, std::string::npos);
    auto connection = db::Connection::open(shop.db_file());
    // Nothing in this block commits, and closing a connection rolls back an open transaction.
    // Since `phones` is found missing afterwards, the migration text itself must have committed
    // the drop before the cut.
    connection.exec("BEGIN");
    connection.exec(text.substr(0, rename));
  }
  {
    auto lease = shop.connection();
    // Confirms that the damaged state was really reached; without it the recovery below could pass
    // with nothing to recover.
    ASSERT_FALSE(lease->has_table("phones"));
    ASSERT_TRUE(lease->has_table("phones_new"));
  }

  auto loaded = shop.load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(recorded_count(shop), 18);
  auto lease = shop.connection();
  EXPECT_FALSE(lease->has_table("phones_new"));
  // Compares column by column with the values read before the interruption, so columns added on
  // the way to version 18 don't matter but each old one must still exist.
  for (const auto& [column, values] : phones_before) {
    auto rows = lease->prepare("SELECT quote(\"" + column + "\") FROM phones ORDER BY id");
    std::vector<std::string> after;
    while (rows.step()) after.push_back(rows.column_text(0));
    EXPECT_EQ(after, values) << column;
  }
  // group_concat skips nulls, so phone 5, which has no grade, adds no fifth entry.
  EXPECT_EQ(shop.text("SELECT group_concat(cosmetic_grade, '|') FROM (SELECT cosmetic_grade FROM phones ORDER BY id)"),
            "Sıfır Gibi|İyi|Normal|Temiz Kullanılmış");
  EXPECT_TRUE(foreign_key_problems(*lease).empty());
  EXPECT_EQ(integrity(*lease), "ok");
  EXPECT_EQ(shop.scalar("SELECT phone_count FROM v_stock_value"), 3);
  // The five of the migrations, and the two the load adds of its own.
  EXPECT_EQ(
      shop.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'phones' AND name LIKE 'idx_%'"),
      7);
  // Foreign keys are enforced again on the loaded database's connections.
  EXPECT_THROW(lease->exec("DELETE FROM phones WHERE id = 1"), db::Error);
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptedRebuild,
                         ::testing::Values(Interruption{"relabel, crash", 10, false},
                                           Interruption{"relabel, failed rename", 10, true},
                                           Interruption{"optional IMEI, crash", 16, false},
                                           Interruption{"optional IMEI, failed rename", 16, true}));

TEST(Migrator, AFailedRebuildLeavesForeignKeysOnForTheConnection) {
  ShopDb shop(9);
  shop.exec("CREATE VIEW v_rogue AS SELECT imei1 FROM phones");
  // The foreign key setting belongs to a single connection, so the same one must run the failing
  // migration and then be asked for its state.
  auto connection = db::Connection::open(shop.db_file());
  ASSERT_FALSE(db::migrate(connection, first(18)).ok());
  auto state = connection.prepare("PRAGMA foreign_keys");
  ASSERT_TRUE(state.step());
  EXPECT_EQ(state.column_int64(0), 1);
  // SQLite ignores changes to the foreign key setting inside a transaction, so a leftover one
  // would also get in the way of later attempts to change it.
  EXPECT_FALSE(connection.in_transaction());
}

// Each migration builds on the one before, so the list given in reverse only succeeds when the
// migrator sorts it by version.
TEST(Migrator, AppliesMigrationsInVersionOrderWhateverTheListOrder) {
  ShopDb shop(0);
  // A copy, since std::reverse works in place and the shipped list is used by the other tests.
  auto reversed = shopdb::migrations();
  std::reverse(reversed.begin(), reversed.end());
  auto connection = db::Connection::open(shop.db_file());
  auto result = db::migrate(connection, reversed);
  ASSERT_TRUE(result.ok()) << result.error();
  // Every migration left its row, so none was skipped because a higher version came first in the
  // list.
  EXPECT_EQ(recorded_count(shop), 18);
}

}  // namespace
