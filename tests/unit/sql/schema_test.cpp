// The final schema of a new database, checked against the shop's schema tables as written down by
// hand (columns, keys, checks, indexes, views, seed rows), never against our own migration texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shopdb/shopdb.h"
#include "sql/sql_text.h"
#include "support/shop_db.h"

namespace {

using test_support::ShopDb;

// Compared as text with what SQLite reports for a column default, so the spacing counts: there is
// no blank after the comma.
constexpr const char* kNow = "datetime('now','localtime')";

struct Column {
  std::string name;
  std::string type;
  bool not_null = false;
  std::optional<std::string> default_value;
  int pk = 0;  // position in the primary key, 0 when not part of it
};

// `not_null` is false because SQLite reports only a declared NOT NULL, and an INTEGER PRIMARY KEY
// does not need one: it is the rowid itself.
Column id() { return {"id", "INTEGER", false, std::nullopt, 1}; }
// Always sets `pk` to 0, so key columns other than `id` are written out as braces in the table
// list, as with `settings.key`.
Column col(std::string name, std::string type, bool not_null = false, std::optional<std::string> def = std::nullopt) {
  return {std::move(name), std::move(type), not_null, std::move(def), 0};
}
Column text(std::string name) { return col(std::move(name), "TEXT"); }
Column integer(std::string name) { return col(std::move(name), "INTEGER"); }
// For timestamps that are NOT NULL. The `created_at` columns of `paired_devices` and
// `vuredo_audit` allow NULL and therefore go through `col` with the same default.
Column now(std::string name) { return col(std::move(name), "TEXT", true, kNow); }
// Stands for any INTEGER NOT NULL column, so ids, counts and flags use it as well as amounts. A
// null `def` must become `nullopt` before a string is made from it, since building a `std::string`
// from a null pointer is undefined.
Column money(std::string name, const char* def = nullptr) {
  return col(std::move(name), "INTEGER", true, def ? std::optional<std::string>(def) : std::nullopt);
}

// Every table of the final schema, columns in order.
const std::map<std::string, std::vector<Column>>& tables() {
  // The map sorts tables by name, which lets the tests compare its keys directly with a query
  // ordered by name. Within a table the order of columns is part of the expectation:
  // `etiket_numarasi` stands after `deleted_at` because that is its place in the database. A
  // migration that adds a column needs an entry here at the same position.
  static const std::map<std::string, std::vector<Column>> all = {
      {"brands", {id(), col("name", "TEXT", true), money("sort_order", "0")}},
      {"models",
       {id(), money("brand_id"), col("name", "TEXT", true), integer("default_ram"),
        col("storage_options", "TEXT", true, "'[]'"), money("sort_order", "0")}},
      {"contacts",
       {id(), col("type", "TEXT", true, "'both'"), col("full_name", "TEXT", true), text("phone_number"),
        text("tc_no_encrypted"), text("address"), text("notes"), text("id_photo_path"), now("created_at"),
        text("updated_at"), text("deleted_at")}},
      {"phones",
       {id(),
        text("imei1"),
        text("imei2"),
        integer("brand_id"),
        integer("model_id"),
        text("model"),
        text("color"),
        integer("storage_gb"),
        text("serial_no"),
        text("cosmetic_grade"),
        integer("battery_health"),
        integer("battery_cycles"),
        col("ownership", "TEXT", true, "'stock'"),
        col("status", "TEXT", true, "'in_stock'"),
        integer("current_acquisition_id"),
        integer("list_price"),
        text("notes"),
        text("region"),
        text("warranty_until"),
        now("created_at"),
        text("updated_at"),
        text("deleted_at"),
        text("etiket_numarasi")}},
      {"acquisitions",
       {id(), money("phone_id"), integer("contact_id"), now("date"), money("price"),
        col("payment_method", "TEXT", true, "'cash'"), col("source", "TEXT", true, "'walk_in'"),
        integer("trade_in_sale_id"), text("notes"), integer("created_by"), now("created_at"), text("deleted_at"),
        text("contact_name"), text("contact_phone")}},
      {"sales",
       {id(), money("phone_id"), money("acquisition_id"), integer("contact_id"), now("date"), money("price"),
        col("payment_method", "TEXT", true, "'cash'"), integer("trade_in_acquisition_id"), integer("installment_plan_id"),
        text("notes"), integer("created_by"), now("created_at"), text("deleted_at"), text("contact_name"),
        text("contact_phone"), text("commission_type"), integer("commission_value"), money("commission_amount", "0"),
        money("amount_paid", "0")}},
      {"warranties",
       {id(), money("sale_id"), col("type", "TEXT", true, "'store'"), money("months", "0"), col("start_date", "TEXT", true),
        col("end_date", "TEXT", true), text("terms"), text("voided_at")}},
      {"warranty_returns",
       {id(), money("warranty_id"), money("phone_id"), now("date"), col("issue", "TEXT", true), text("resolved_at"),
        text("note")}},
      {"expenses",
       {id(), money("phone_id"), money("acquisition_id"), col("category", "TEXT", true), text("description"),
        money("amount"), now("date"), money("is_warranty_cost", "0"), integer("created_by"), text("deleted_at")}},
      {"hardware_tests",
       {id(), money("phone_id"), integer("acquisition_id"), col("test_type", "TEXT", true), col("result", "TEXT", true),
        text("note"), now("tested_at")}},
      {"part_replacements",
       {id(), money("phone_id"), integer("acquisition_id"), col("part_type", "TEXT", true), col("quality", "TEXT", true),
        money("cost", "0"), now("date"), text("note")}},
      {"ledger_entries",
       {id(), money("contact_id"), now("date"), col("ref_type", "TEXT", true), integer("ref_id"), money("debit", "0"),
        money("credit", "0"), text("note"), integer("created_by")}},
      {"installment_plans",
       {id(), money("sale_id"), money("total"), money("down_payment", "0"), money("installment_count")}},
      {"installments",
       {id(), money("plan_id"), money("seq"), col("due_date", "TEXT", true), money("amount"), integer("paid_payment_id")}},
      {"payments",
       {id(), money("contact_id"), now("date"), money("amount"), col("direction", "TEXT", true),
        col("method", "TEXT", true, "'cash'"), integer("installment_id"), text("note"), integer("created_by")}},
      {"till_entries",
       {id(), now("date"), col("direction", "TEXT", true), col("method", "TEXT", true, "'cash'"), money("amount"),
        text("ref_type"), integer("ref_id"), text("note"), integer("created_by")}},
      {"till_closures",
       {id(), col("date", "TEXT", true), money("expected_cash"), money("counted_cash"), money("difference"),
        money("pos_total", "0"), money("transfer_total", "0"), text("note"), integer("closed_by"), now("closed_at")}},
      {"reservations",
       {id(), money("phone_id"), money("contact_id"), money("deposit", "0"), text("until_date"),
        col("status", "TEXT", true, "'active'"), now("created_at")}},
      {"returns",
       {id(), col("kind", "TEXT", true), integer("sale_id"), integer("acquisition_id"), money("phone_id"), now("date"),
        text("reason"), money("refund_amount", "0"), money("restock", "1"), text("note"), integer("created_by")}},
      {"users",
       {id(), col("username", "TEXT", true), col("password_hash", "TEXT", true), col("display_name", "TEXT", true),
        col("role", "TEXT", true, "'staff'"), money("is_active", "1"), now("created_at")}},
      {"audit_log",
       {id(), integer("user_id"), col("action", "TEXT", true), col("entity", "TEXT", true), integer("entity_id"),
        text("before_json"), text("after_json"), now("at")}},
      {"settings", {{"key", "TEXT", false, std::nullopt, 1}, col("value", "TEXT", true)}},
      {"attachments",
       {id(), col("entity", "TEXT", true), money("entity_id"), col("kind", "TEXT", true, "'photo'"),
        col("path", "TEXT", true), now("created_at")}},
      {"backups",
       {id(), col("path", "TEXT", true), integer("size"), col("kind", "TEXT", true, "'auto'"), text("checksum"),
        now("created_at")}},
      {"phone_checks", {id(), money("phone_id"), col("check_key", "TEXT", true), money("value", "1"), now("checked_at")}},
      {"report_archive",
       {id(), money("year"), money("month"), money("total_purchases", "0"), money("total_sales", "0"),
        money("total_profit", "0"), money("total_expenses", "0"), money("phones_sold", "0"), money("phones_bought", "0"),
        text("top_brand"), integer("top_brand_profit"), now("generated_at")}},
      {"report_archive_deleted",
       {{"year", "INTEGER", true, std::nullopt, 1}, {"month", "INTEGER", true, std::nullopt, 2}, now("deleted_at")}},
      {"paired_devices",
       {id(), text("name"), text("token_hash"), text("platform"), col("created_at", "TEXT", false, kNow),
        text("last_seen_at"), text("last_ip"), col("revoked", "INTEGER", false, "0")}},
      {"vuredo_audit",
       {id(), integer("device_id"), text("action"), integer("entity_id"), text("detail"), text("ip"),
        col("created_at", "TEXT", false, kNow)}},
  };
  return all;
}

struct ForeignKey {
  std::string table, column, parent, parent_column;
  // Gives `std::set` its ordering and, through the equality that comes with it, lets two whole
  // sets be compared.
  auto operator<=>(const ForeignKey&) const = default;
};

const std::set<ForeignKey>& foreign_keys() {
  // The comparison is exact in both directions, so columns that look like references but carry no
  // constraint must stay out. Examples are `phones.current_acquisition_id`,
  // `acquisitions.trade_in_sale_id`, `sales.installment_plan_id`, `installments.paid_payment_id`
  // and the `created_by` columns: the database accepts any number in them.
  static const std::set<ForeignKey> all = {
      {"models", "brand_id", "brands", "id"},
      {"phones", "brand_id", "brands", "id"},
      {"phones", "model_id", "models", "id"},
      {"acquisitions", "phone_id", "phones", "id"},
      {"acquisitions", "contact_id", "contacts", "id"},
      {"sales", "phone_id", "phones", "id"},
      {"sales", "acquisition_id", "acquisitions", "id"},
      {"sales", "contact_id", "contacts", "id"},
      {"sales", "trade_in_acquisition_id", "acquisitions", "id"},
      {"warranties", "sale_id", "sales", "id"},
      {"warranty_returns", "warranty_id", "warranties", "id"},
      {"warranty_returns", "phone_id", "phones", "id"},
      {"expenses", "phone_id", "phones", "id"},
      {"expenses", "acquisition_id", "acquisitions", "id"},
      {"hardware_tests", "phone_id", "phones", "id"},
      {"hardware_tests", "acquisition_id", "acquisitions", "id"},
      {"part_replacements", "phone_id", "phones", "id"},
      {"part_replacements", "acquisition_id", "acquisitions", "id"},
      {"ledger_entries", "contact_id", "contacts", "id"},
      {"installment_plans", "sale_id", "sales", "id"},
      {"installments", "plan_id", "installment_plans", "id"},
      {"payments", "contact_id", "contacts", "id"},
      {"payments", "installment_id", "installments", "id"},
      {"reservations", "phone_id", "phones", "id"},
      {"reservations", "contact_id", "contacts", "id"},
      {"returns", "sale_id", "sales", "id"},
      {"returns", "acquisition_id", "acquisitions", "id"},
      {"returns", "phone_id", "phones", "id"},
      {"phone_checks", "phone_id", "phones", "id"},
  };
  return all;
}

// The unnamed unique indexes that UNIQUE and PRIMARY KEY constraints on text and compound keys carry.
const std::set<std::pair<std::string, std::vector<std::string>>>& unique_keys() {
  // Tables keyed by a plain `id` have no entry for it, because an INTEGER PRIMARY KEY is the rowid
  // and gets no index of its own. `settings` and `report_archive_deleted` do appear with their
  // primary keys. The unique tag index of `phones` is made by CREATE INDEX and belongs to
  // `named_indexes()`.
  static const std::set<std::pair<std::string, std::vector<std::string>>> all = {
      {"brands", {"name"}},
      {"models", {"brand_id", "name"}},
      {"phones", {"imei1"}},
      {"warranties", {"sale_id"}},
      {"till_closures", {"date"}},
      {"users", {"username"}},
      {"settings", {"key"}},
      {"phone_checks", {"phone_id", "check_key"}},
      {"report_archive", {"year", "month"}},
      {"report_archive_deleted", {"year", "month"}},
  };
  return all;
}

// One column limited to a list of values. The test uses it twice: as the rule under test, and as a
// source of valid fillers for other columns of the same table.
struct Check {
  std::string table, column;
  // Must not be empty, and its first entry must begin with an ASCII letter: that entry serves as
  // the filler and is also the one whose first letter has its case flipped.
  std::vector<std::string> allowed;
};

const std::vector<Check>& checks() {
  // A new CHECK list on a mandatory column without default has to be added here even if only its
  // neighbours are being tested; otherwise the filler "x" is refused and their cases fail too.
  static const std::vector<Check> all = {
      {"contacts", "type", {"customer", "supplier", "both"}},
      {"phones", "cosmetic_grade", {"Sıfır", "Sıfır Gibi", "İyi", "Normal", "Temiz Kullanılmış"}},
      {"phones", "ownership", {"stock", "consignment"}},
      {"phones", "status", {"in_stock", "reserved", "sold", "returned", "scrap", "consigned"}},
      {"phones", "region", {"domestic", "import"}},
      {"acquisitions", "payment_method", {"cash", "pos", "transfer", "mixed"}},
      {"acquisitions", "source", {"walk_in", "trade_in", "wholesale", "return"}},
      {"sales", "payment_method", {"cash", "pos", "transfer", "mixed", "installment"}},
      {"sales", "commission_type", {"percent", "fixed"}},
      {"warranties", "type", {"store", "import", "manufacturer", "none"}},
      {"hardware_tests",
       "test_type",
       {"face_id", "touch_id", "true_tone", "wifi", "bluetooth", "gps", "nfc", "sim", "speaker", "mic", "vibration",
        "proximity", "light_sensor", "charging", "front_camera", "rear_camera", "flash"}},
      {"hardware_tests", "result", {"ok", "issue", "fail"}},
      {"part_replacements",
       "part_type",
       {"screen", "battery", "back_glass", "housing", "camera", "charging_port", "speaker", "mic", "motherboard", "face_id",
        "touch_id"}},
      {"part_replacements", "quality", {"original", "aftermarket", "refurbished"}},
      {"ledger_entries", "ref_type", {"acquisition", "sale", "payment", "return", "consignment", "adjustment"}},
      {"payments", "direction", {"in", "out"}},
      {"payments", "method", {"cash", "pos", "transfer"}},
      {"till_entries", "direction", {"in", "out"}},
      {"till_entries", "method", {"cash", "pos", "transfer", "other"}},
      {"reservations", "status", {"active", "completed", "cancelled", "expired"}},
      {"returns", "kind", {"sale_return", "purchase_return"}},
      {"users", "role", {"owner", "manager", "staff"}},
      {"attachments", "entity", {"phone", "contact"}},
      {"attachments", "kind", {"photo", "id_scan", "receipt"}},
      {"backups", "kind", {"auto", "manual"}},
  };
  return all;
}

// What the test compares for an index made by CREATE INDEX. `condition` is the exact text that
// follows WHERE in the stored statement, so a change of spacing or letter case counts as a
// difference.
struct NamedIndex {
  std::string name, table;
  std::vector<std::string> columns;
  bool unique = false;
  std::string condition;  // empty: not partial
};

const std::vector<NamedIndex>& named_indexes() {
  // The order of entries is free, as the names are sorted before they are compared. Column order
  // inside an entry is not: `{"phone_id", "date"}` and its reverse are different indexes.
  static const std::vector<NamedIndex> all = {
      {"idx_phones_status", "phones", {"status"}, false, "deleted_at IS NULL"},
      {"idx_phones_model", "phones", {"model_id"}, false, ""},
      {"idx_phones_imei2", "phones", {"imei2"}, false, "imei2 IS NOT NULL"},
      {"idx_phones_deleted", "phones", {"deleted_at"}, false, ""},
      {"idx_phones_etiket_numarasi", "phones", {"etiket_numarasi"}, true, "etiket_numarasi IS NOT NULL"},
      {"idx_acq_phone", "acquisitions", {"phone_id", "date"}, false, ""},
      {"idx_acquisitions_deleted", "acquisitions", {"deleted_at"}, false, ""},
      {"idx_sales_phone", "sales", {"phone_id", "date"}, false, ""},
      {"idx_sales_date", "sales", {"date"}, false, ""},
      {"idx_sales_deleted", "sales", {"deleted_at"}, false, ""},
      {"idx_sales_pending_payment", "sales", {"date"}, false, "deleted_at IS NULL AND amount_paid < price"},
      {"idx_expenses_acq", "expenses", {"acquisition_id"}, false, ""},
      {"idx_ledger_contact", "ledger_entries", {"contact_id", "date"}, false, ""},
      {"idx_ledger_ref", "ledger_entries", {"ref_type", "ref_id"}, false, ""},
      {"idx_till_date", "till_entries", {"date"}, false, ""},
      {"idx_till_ref", "till_entries", {"ref_type", "ref_id"}, false, ""},
      {"idx_inst_due", "installments", {"due_date"}, false, "paid_payment_id IS NULL"},
      {"idx_phone_checks_phone", "phone_checks", {"phone_id"}, false, ""},
  };
  return all;
}

const std::map<std::string, std::vector<std::string>>& view_columns() {
  // Keyed by view name, so iteration follows the same order as a query sorted by name. Columns
  // stand in the order in which the view returns them.
  static const std::map<std::string, std::vector<std::string>> all = {
      {"v_phone_cost", {"acquisition_id", "phone_id", "total_cost"}},
      {"v_phone_profit",
       {"sale_id", "phone_id", "acquisition_id", "sale_price", "commission_amount", "total_cost", "net_profit",
        "sale_date"}},
      {"v_stock_value", {"phone_count", "total_value"}},
      {"v_phone_timeline", {"phone_id", "date", "event_type", "ref_id", "amount", "note"}},
      {"v_contact_balance", {"contact_id", "balance"}},
      {"v_warranty_active",
       {"id", "sale_id", "type", "months", "start_date", "end_date", "terms", "voided_at", "phone_id", "contact_id",
        "days_left"}},
  };
  return all;
}

// GoogleTest builds a new fixture object for each test, so each one constructs its own `ShopDb`
// and does not depend on rows written by another.
class Schema : public ::testing::Test {
 protected:
  ShopDb shop;

  // Returns names in SQLite's default byte order, which is also how `std::string` compares, so
  // results can be set against map keys or a sorted vector. The `sqlite_%` filter drops internal
  // objects, among them the automatic indexes behind UNIQUE constraints. The migration table is
  // left out since `tables()` does not list it.
  std::vector<std::string> names_of(const std::string& type) {
    auto lease = shop.connection();
    auto query = lease->prepare(
        "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' AND name <> 'kivo_migrations' "
        "ORDER BY name");
    query.bind(1, type);
    std::vector<std::string> names;
    while (query.step()) names.push_back(query.column_text(0));
    return names;
  }
};

TEST_F(Schema, HasExactlyTheTablesViewsAndNoTriggers) {
  std::vector<std::string> expected;
  // Map iteration is already sorted by name, so no sort is needed to match the query.
  for (const auto& [name, columns] : tables()) expected.push_back(name);
  EXPECT_EQ(names_of("table"), expected);
  // Guards the hand-written list itself: dropping a table from the schema and from `tables()`
  // together still fails here.
  EXPECT_EQ(expected.size(), 29u);
  std::vector<std::string> views;
  for (const auto& [name, columns] : view_columns()) views.push_back(name);
  EXPECT_EQ(names_of("view"), views);
  EXPECT_TRUE(names_of("trigger").empty());
}

TEST_F(Schema, EveryTableHasItsColumnsInOrder) {
  for (const auto& [table, expected] : tables()) {
    SCOPED_TRACE(table);
    auto lease = shop.connection();
    auto info = lease->prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
    info.bind(1, table);
    std::vector<Column> actual;
    while (info.step()) {
      // Fields are filled in the order of `Column`. The last value is the position in the primary
      // key and not a flag: `report_archive_deleted` gives 1 for `year` and 2 for `month`.
      actual.push_back({info.column_text(0), info.column_text(1), info.column_int64(2) != 0, info.column_optional_text(3),
                        static_cast<int>(info.column_int64(4))});
    }
    // Has to be an ASSERT: the loop below indexes both vectors by the length of the expected one.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(expected[i].name);
      EXPECT_EQ(actual[i].name, expected[i].name);
      EXPECT_EQ(actual[i].type, expected[i].type);
      EXPECT_EQ(actual[i].not_null, expected[i].not_null);
      EXPECT_EQ(actual[i].default_value, expected[i].default_value);
      EXPECT_EQ(actual[i].pk, expected[i].pk);
    }
  }
}

TEST_F(Schema, NoTableUsesAutoincrement) {
  auto lease = shop.connection();
  // SQLite creates `sqlite_sequence` as soon as a table with AUTOINCREMENT is created, so its
  // absence covers every table at once. It has to be asked for by name, because `names_of` filters
  // out names that start with `sqlite_`.
  EXPECT_FALSE(lease->has_table("sqlite_sequence"));
}

TEST_F(Schema, ForeignKeysAreExactlyThoseOfTheTablesWithNoActions) {
  std::set<ForeignKey> actual;
  for (const auto& [table, columns] : tables()) {
    auto lease = shop.connection();
    auto list = lease->prepare("SELECT \"from\", \"table\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?1)");
    list.bind(1, table);
    while (list.step()) {
      actual.insert({table, list.column_text(0), list.column_text(1), list.column_text(2)});
      // The actions are checked here because `ForeignKey` does not hold them. With NO ACTION,
      // deleting a parent that still has children is refused; it neither removes the children nor
      // clears their column.
      EXPECT_EQ(list.column_text(3), "NO ACTION") << table;
      EXPECT_EQ(list.column_text(4), "NO ACTION") << table;
    }
  }
  EXPECT_EQ(actual, foreign_keys());
}

TEST_F(Schema, UniqueConstraintsAreExactlyTheListedKeys) {
  std::set<std::pair<std::string, std::vector<std::string>>> actual;
  for (const auto& [table, columns] : tables()) {
    auto lease = shop.connection();
    // `origin` tells where an index comes from: `u` for a UNIQUE constraint, `pk` for a primary
    // key and `c` for CREATE INDEX. The last kind is left to the test of named indexes.
    auto list = lease->prepare("SELECT name FROM pragma_index_list(?1) WHERE origin IN ('u', 'pk')");
    list.bind(1, table);
    while (list.step()) {
      // These indexes have generated names, so they are identified by table and columns. Ordering
      // by `seqno` keeps the key order, which makes `{year, month}` differ from `{month, year}`.
      auto info = lease->prepare("SELECT name FROM pragma_index_info(?1) ORDER BY seqno");
      info.bind(1, list.column_text(0));
      std::vector<std::string> key;
      while (info.step()) key.push_back(info.column_text(0));
      actual.insert({table, key});
    }
  }
  EXPECT_EQ(actual, unique_keys());
}

// Each check accepts exactly its listed values: every allowed value goes in, and an unlisted value
// or a listed value in another letter case is refused with SQLite's CHECK message.
TEST_F(Schema, CheckListsAcceptExactlyTheirValues) {
  // One lease is held for the whole test, because the foreign key setting and the savepoints below
  // belong to a connection.
  auto lease = shop.connection();
  lease->exec("PRAGMA foreign_keys = OFF");  // rows here stand alone; references are tested elsewhere
  // Finds a value that a mandatory column accepts, so that only the column under test can cause a
  // refusal. A column with its own list gets the first allowed value, for example `in` for
  // `payments.direction`. The "1" for integers is bound as text and converted by the column's
  // INTEGER affinity.
  auto value_for = [](const std::string& table, const Column& column) -> std::string {
    for (const auto& check : checks()) {
      if (check.table == table && check.column == column.name) return check.allowed.front();
    }
    return column.type == "INTEGER" ? "1" : "x";
  };
  // Inserts one row with the given value in the checked column and returns "ok" or SQLite's
  // message. The row is always undone, so attempts do not influence each other.
  auto attempt = [&](const Check& check, const std::optional<std::string>& value) -> std::string {
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> values;
    // Only the checked column and the columns that an insert cannot omit are named; the rest take
    // their default or NULL. For `hardware_tests.result` that gives `phone_id` = 1, `test_type` =
    // `face_id` and `result` = the value under test.
    for (const auto& column : tables().at(check.table)) {
      if (column.name == check.column) {
        names.push_back(column.name);
        // The checked column is named even when it has a default, since otherwise the default
        // would be stored and the value never tested.
        values.push_back(value);
      } else if (column.not_null && !column.default_value && column.pk == 0) {
        names.push_back(column.name);
        values.push_back(value_for(check.table, column));
      }
    }
    std::string sql = "INSERT INTO " + check.table + " (";
    for (std::size_t i = 0; i < names.size(); ++i) sql += (i ? ", " : "") + names[i];
    sql += ") VALUES (";
    // Parameters are numbered from 1 in the order of `names`: three columns give `?1, ?2, ?3`.
    // This order must match the binding loop below.
    for (std::size_t i = 0; i < names.size(); ++i) sql += (i ? ", ?" : "?") + std::to_string(i + 1);
    sql += ")";
    // Without undoing each row, later attempts would hit other constraints. In `warranties` the
    // filler for `sale_id` is always 1 and that column is unique, so the second allowed type would
    // fail with a UNIQUE message.
    lease->exec("SAVEPOINT check_case");
    std::string outcome = "ok";
    try {
      // Lives only inside the `try` block, so the statement is gone before the rollback, whether
      // it succeeded or threw.
      auto insert = lease->prepare(sql);
      for (std::size_t i = 0; i < values.size(); ++i) insert.bind(static_cast<int>(i + 1), values[i]);
      insert.run();
    } catch (const db::Error& error) {
      outcome = error.what();
    }
    // ROLLBACK TO undoes the row but leaves the savepoint open; RELEASE then removes it and ends
    // the transaction it started. Both steps run after a refusal as well, since the exception has
    // been caught by then.
    lease->exec("ROLLBACK TO check_case");
    lease->exec("RELEASE check_case");
    return outcome;
  };
  for (const auto& check : checks()) {
    SCOPED_TRACE(check.table + "." + check.column);
    for (const auto& allowed : check.allowed) EXPECT_EQ(attempt(check, allowed), "ok") << allowed;
    // Only the start of the message is compared, because SQLite appends details of the failed
    // constraint. The prefix also tells a CHECK refusal from a NOT NULL or UNIQUE one, which would
    // mean that the row was built wrongly.
    EXPECT_EQ(attempt(check, "bogus").rfind("CHECK constraint failed", 0), 0u);
    std::string shouted = check.allowed.front();
    // Flips the case of the first byte using the ASCII distance of 32: `cash` becomes `Cash`, and
    // `Sıfır` becomes `sıfır`. That is valid only for an ASCII letter; on the first byte of a
    // multi-byte character such as `İ` it would damage the text.
    shouted[0] = static_cast<char>(shouted[0] >= 'a' && shouted[0] <= 'z' ? shouted[0] - 32 : shouted[0] + 32);
    EXPECT_EQ(attempt(check, shouted).rfind("CHECK constraint failed", 0), 0u) << shouted;
    // Looks up whether the column may be NULL. The lambda is called at once so that the result can
    // be const.
    const bool nullable = [&] {
      for (const auto& column : tables().at(check.table)) {
        if (column.name == check.column) return !column.not_null;
      }
      return false;
    }();
    // A CHECK fails only when its expression is false. For NULL, an IN list gives NULL, so the row
    // passes. NOT NULL columns are skipped because that constraint would refuse the row and say
    // nothing about the list.
    if (nullable) {
      EXPECT_EQ(attempt(check, std::nullopt), "ok");
    }
  }
  // Free-text columns carry no check.
  EXPECT_EQ(attempt({"expenses", "category", {"x"}}, "Ekran değişimi"), "ok");
  // The list `{"x"}` is only there to complete the struct: `attempt` reads nothing but the table
  // and column of the check it is given.
  EXPECT_EQ(attempt({"till_entries", "ref_type", {"x"}}, "anything"), "ok");
  // The setting outlives the statements that ran under it, so it is restored before the lease
  // ends.
  lease->exec("PRAGMA foreign_keys = ON");
}

// The application's own indexes beside the migrated ones (created by every load of the shop).
const std::vector<std::string> kOwnIndexes = {"idx_acquisitions_live_price", "idx_phones_stock_acquisition",
                                              "idx_phones_unsold_warranty",  "idx_till_cash_by_direction",
                                              "idx_till_book_amounts",       "idx_till_search"};

TEST_F(Schema, NamedIndexesHaveTheirColumnsUniquenessAndConditions) {
  // The application's own indexes are checked by name only; columns, uniqueness and conditions are
  // compared for the migrated ones.
  std::vector<std::string> expected_names = kOwnIndexes;
  for (const auto& index : named_indexes()) expected_names.push_back(index.name);
  // The two lists are joined unsorted, while `names_of` returns names in sorted order.
  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(names_of("index"), expected_names);

  auto lease = shop.connection();
  for (const auto& index : named_indexes()) {
    SCOPED_TRACE(index.name);
    auto row = lease->prepare("SELECT tbl_name, sql FROM sqlite_master WHERE type = 'index' AND name = ?1");
    row.bind(1, index.name);
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.column_text(0), index.table);
    const std::string sql = row.column_text(1);
    const auto where = sql.find(" WHERE ");
    // The 7 is the length of " WHERE " with both blanks. For `idx_inst_due` the rest is
    // `paid_payment_id IS NULL`. An index without the clause gives an empty string, which matches
    // the empty `condition` of a full index.
    EXPECT_EQ(where == std::string::npos ? std::string() : sql.substr(where + 7), index.condition);

    auto flags = lease->prepare("SELECT \"unique\", partial FROM pragma_index_list(?1) WHERE name = ?2");
    flags.bind(1, index.table).bind(2, index.name);
    ASSERT_TRUE(flags.step());
    EXPECT_EQ(flags.column_int64(0) != 0, index.unique);
    EXPECT_EQ(flags.column_int64(1) != 0, !index.condition.empty());

    auto info = lease->prepare("SELECT name, coll FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno");
    info.bind(1, index.name);
    std::vector<std::string> columns;
    while (info.step()) {
      columns.push_back(info.column_text(0));
      // BINARY compares bytes, so letter case counts. For the tag index this is what lets `A-154`
      // and `a-154` exist side by side.
      EXPECT_EQ(info.column_text(1), "BINARY");
    }
    EXPECT_EQ(columns, index.columns);
  }
}

TEST_F(Schema, ViewsHaveTheirColumnsInOrder) {
  auto lease = shop.connection();
  for (const auto& [view, expected] : view_columns()) {
    SCOPED_TRACE(view);
    // An identifier cannot be bound as a parameter, so the view name is joined into the text. No
    // step is needed: column names are known once the statement is prepared. Preparing it also
    // fails if the view refers to a table or column that no longer exists.
    auto query = lease->prepare("SELECT * FROM " + view + " LIMIT 0");
    std::vector<std::string> columns;
    for (int i = 0; i < query.column_count(); ++i) columns.push_back(query.column_name(i));
    EXPECT_EQ(columns, expected);
  }
}

// Views and indexes hold the definition of the migration that defined them; re-creations after a
// table rebuild (migrations 9, 10 and 16) repeat the earlier text byte for byte.
TEST_F(Schema, RecreatedViewsAndIndexesRepeatTheirDefinition) {
  const auto& migrations = shopdb::migrations();
  // Versions count from 1 and the vector from 0, so version 13 is element 12. `at` throws for a
  // version that does not exist.
  auto script = [&](std::int64_t version) -> const std::string& { return migrations.at(version - 1).sql; };
  // `defined_in` is the version whose text is in force at the end, which need not be the first one
  // to create the object. `v_phone_profit` is listed with 13 although version 1 also creates it.
  struct Definition {
    std::string kind, name;
    std::int64_t defined_in;
  };
  // When a migration changes the definition of a view or index, its entry moves to that version. A
  // migration that only repeats the text leaves this list alone and gets a line in `repeats`.
  const std::vector<Definition> definitions = {
      {"VIEW", "v_phone_cost", 1},
      {"VIEW", "v_contact_balance", 1},
      {"VIEW", "v_stock_value", 1},
      {"VIEW", "v_warranty_active", 1},
      {"VIEW", "v_phone_timeline", 1},
      {"VIEW", "v_phone_profit", 13},
      {"INDEX", "idx_phones_status", 1},
      {"INDEX", "idx_phones_model", 1},
      {"INDEX", "idx_acq_phone", 1},
      {"INDEX", "idx_sales_phone", 1},
      {"INDEX", "idx_sales_date", 1},
      {"INDEX", "idx_expenses_acq", 1},
      {"INDEX", "idx_ledger_contact", 1},
      {"INDEX", "idx_inst_due", 1},
      {"INDEX", "idx_till_date", 1},
      {"INDEX", "idx_phone_checks_phone", 3},
      {"INDEX", "idx_phones_imei2", 5},
      {"INDEX", "idx_phones_deleted", 5},
      {"INDEX", "idx_sales_deleted", 5},
      {"INDEX", "idx_acquisitions_deleted", 5},
      {"INDEX", "idx_till_ref", 5},
      {"INDEX", "idx_ledger_ref", 5},
      {"INDEX", "idx_phones_etiket_numarasi", 17},
      {"INDEX", "idx_sales_pending_payment", 15},
  };
  // Catches a view or index added to the lists above but forgotten here: 18 indexes and 6 views
  // make 24 entries.
  ASSERT_EQ(definitions.size(), named_indexes().size() + view_columns().size());
  auto lease = shop.connection();
  for (const auto& definition : definitions) {
    SCOPED_TRACE(definition.name);
    auto defining = sql_text::create_statement(script(definition.defined_in), definition.kind, definition.name);
    // Stops before the dereference below when the script of the given version has no such CREATE
    // statement.
    ASSERT_TRUE(defining.has_value());
    auto stored = lease->prepare("SELECT sql FROM sqlite_master WHERE name = ?1");
    stored.bind(1, definition.name);
    ASSERT_TRUE(stored.step());
    // SQLite normalizes the opening of a CREATE statement before storing it, so the migration text
    // goes through `as_stored` first. From there on the texts have to be equal, including blanks
    // and line breaks.
    EXPECT_EQ(stored.column_text(0), sql_text::as_stored(*defining));
  }
  // Every creation of a view or an index in the rebuilding migrations is a repeat of the first one.
  struct Repeat {
    // `in` is the rebuilding migration and `first` the one whose text it has to repeat. `first`
    // can differ from the version in force at the end: the tag index in migration 16 repeats
    // version 14, while `definitions` names 17.
    std::int64_t in;
    std::string kind, name;
    std::int64_t first;
  };
  const std::vector<Repeat> repeats = {
      {9, "INDEX", "idx_expenses_acq", 1},
      {9, "VIEW", "v_phone_cost", 1},
      {9, "VIEW", "v_phone_profit", 1},
      {9, "VIEW", "v_stock_value", 1},
      {9, "VIEW", "v_phone_timeline", 1},
      {10, "INDEX", "idx_phones_status", 1},
      {10, "INDEX", "idx_phones_model", 1},
      {10, "INDEX", "idx_phones_imei2", 5},
      {10, "INDEX", "idx_phones_deleted", 5},
      {10, "VIEW", "v_stock_value", 1},
      {16, "INDEX", "idx_phones_status", 1},
      {16, "INDEX", "idx_phones_model", 1},
      {16, "INDEX", "idx_phones_imei2", 5},
      {16, "INDEX", "idx_phones_deleted", 5},
      {16, "INDEX", "idx_phones_etiket_numarasi", 14},
      {16, "VIEW", "v_stock_value", 1},
  };
  for (const auto& repeat : repeats) {
    SCOPED_TRACE(std::to_string(repeat.in) + " " + repeat.name);
    auto again = sql_text::create_statement(script(repeat.in), repeat.kind, repeat.name);
    auto first = sql_text::create_statement(script(repeat.first), repeat.kind, repeat.name);
    ASSERT_TRUE(again.has_value());
    ASSERT_TRUE(first.has_value());
    // Both sides are cut from migration scripts in the same way, so they are compared directly
    // without `as_stored`.
    EXPECT_EQ(*again, *first);
  }
}

TEST_F(Schema, SeedRowsOfANewDatabase) {
  auto lease = shop.connection();
  // The position in the list gives the id, counted from 1, and the number beside the name is the
  // sort order. The order of the entries is therefore part of the expectation.
  const std::vector<std::pair<std::string, std::int64_t>> brands = {{"Apple", 1},  {"Samsung", 2},        {"Xiaomi", 3},
                                                                    {"Huawei", 4}, {"Oppo", 5},           {"Realme", 6},
                                                                    {"Honor", 7},  {"General Vuredo", 8}, {"Tecno", 9}};
  auto brand_rows = lease->prepare("SELECT id, name, sort_order FROM brands ORDER BY id");
  for (std::size_t i = 0; i < brands.size(); ++i) {
    // An ASSERT, because reading columns without a current row would be meaningless if there were
    // fewer brands than expected.
    ASSERT_TRUE(brand_rows.step());
    EXPECT_EQ(brand_rows.column_int64(0), static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(brand_rows.column_text(1), brands[i].first);
    EXPECT_EQ(brand_rows.column_int64(2), brands[i].second);
  }
  // The loop proves that the listed rows exist; this last step proves that no further one follows.
  // The same pattern closes the checks of models, settings and users.
  EXPECT_FALSE(brand_rows.step());

  struct Model {
    std::int64_t brand_id;
    std::string name, storage;
  };
  // Ids again follow the position. `brand_id` refers to the brand list above: 1 is Apple, 2
  // Samsung and 3 Xiaomi. The storage lists are compared as text, so a blank after a comma would
  // fail.
  const std::vector<Model> models = {{1, "iPhone 11", "[64,128,256]"},
                                     {1, "iPhone 12", "[64,128,256]"},
                                     {1, "iPhone 13", "[128,256,512]"},
                                     {1, "iPhone 14", "[128,256,512]"},
                                     {1, "iPhone 14 Pro", "[128,256,512,1024]"},
                                     {1, "iPhone 15", "[128,256,512]"},
                                     {1, "iPhone 15 Pro Max", "[256,512,1024]"},
                                     {1, "iPhone 16", "[128,256,512]"},
                                     {2, "Galaxy S21", "[128,256]"},
                                     {2, "Galaxy S22", "[128,256]"},
                                     {2, "Galaxy S23", "[128,256,512]"},
                                     {2, "Galaxy S24", "[128,256,512]"},
                                     {2, "Galaxy A54", "[128,256]"},
                                     {3, "Redmi Note 12", "[128,256]"},
                                     {3, "Redmi Note 13", "[128,256]"},
                                     {3, "Mi 13T", "[256]"}};
  auto model_rows =
      lease->prepare("SELECT id, brand_id, name, storage_options, default_ram, sort_order FROM models ORDER BY id");
  for (std::size_t i = 0; i < models.size(); ++i) {
    ASSERT_TRUE(model_rows.step());
    EXPECT_EQ(model_rows.column_int64(0), static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(model_rows.column_int64(1), models[i].brand_id);
    EXPECT_EQ(model_rows.column_text(2), models[i].name);
    EXPECT_EQ(model_rows.column_text(3), models[i].storage);
    EXPECT_TRUE(model_rows.is_null(4));
    EXPECT_EQ(model_rows.column_int64(5), 0);
  }
  EXPECT_FALSE(model_rows.step());

  // Values are stored as JSON text: a string keeps its quotes inside the column (`"TRY"`), while a
  // number stands bare (`6`). The entries must stay sorted by key to match the query.
  const std::vector<std::pair<std::string, std::string>> settings = {{"backup_dir", "\"\""},
                                                                     {"currency", "\"TRY\""},
                                                                     {"default_warranty_months", "6"},
                                                                     {"shop_name", "\"Telefon Dünyası\""},
                                                                     {"theme", "\"light\""}};
  auto setting_rows = lease->prepare("SELECT key, value FROM settings ORDER BY key");
  for (const auto& [key, value] : settings) {
    ASSERT_TRUE(setting_rows.step());
    EXPECT_EQ(setting_rows.column_text(0), key);
    EXPECT_EQ(setting_rows.column_text(1), value);
  }
  EXPECT_FALSE(setting_rows.step());

  // The creation time differs from run to run, so the query asks only whether it is set and gets 1
  // for yes.
  auto user =
      lease->prepare("SELECT username, password_hash, display_name, role, is_active, created_at IS NOT NULL FROM users");
  ASSERT_TRUE(user.step());
  EXPECT_EQ(user.column_text(0), "admin");
  EXPECT_EQ(user.column_text(1), "");
  EXPECT_EQ(user.column_text(2), "Patron");
  EXPECT_EQ(user.column_text(3), "owner");
  EXPECT_EQ(user.column_int64(4), 1);
  EXPECT_EQ(user.column_int64(5), 1);
  EXPECT_FALSE(user.step());

  // A brand added next takes the highest sort order plus one.
  EXPECT_EQ(shop.scalar("SELECT MAX(sort_order) + 1 FROM brands"), 10);
  for (const char* table : {"phones", "contacts", "acquisitions", "sales", "expenses", "paired_devices", "vuredo_audit",
                            "report_archive", "report_archive_deleted"}) {
    // Only reference data is seeded; the tables that record trade, devices and reports start
    // empty.
    EXPECT_EQ(shop.count(table), 0) << table;
  }
}

// Constraint behaviour the writers rely on.
TEST_F(Schema, ConstraintEdgeCases) {
  // Statements run in order on one connection, and the first refusal ends the case. `refused_with`
  // is the start of the expected message.
  struct Case {
    const char* what;
    std::vector<std::string> statements;
    std::string refused_with;  // empty: every statement succeeds
  };
  // The UNIQUE cases turn on how SQLite treats NULL: NULLs never equal each other, so phones
  // without IMEI or tag can repeat. An empty tag is a real value that the condition
  // `etiket_numarasi IS NOT NULL` includes, so a second one is refused. The two deletions are
  // refused only while foreign keys are enforced, which SQLite decides for each connection.
  const std::vector<Case> cases = {
      {"many phones without IMEI",
       {"INSERT INTO phones (imei1) VALUES (NULL)", "INSERT INTO phones (imei1) VALUES (NULL)"},
       ""},
      {"same IMEI twice",
       {"INSERT INTO phones (imei1) VALUES ('1')", "INSERT INTO phones (imei1) VALUES ('1')"},
       "UNIQUE constraint failed"},
      {"tags differing in case",
       {"INSERT INTO phones (etiket_numarasi) VALUES ('A-154')", "INSERT INTO phones (etiket_numarasi) VALUES ('a-154')"},
       ""},
      {"same tag twice",
       {"INSERT INTO phones (etiket_numarasi) VALUES ('A-154')", "INSERT INTO phones (etiket_numarasi) VALUES ('A-154')"},
       "UNIQUE constraint failed"},
      {"many phones without tag",
       {"INSERT INTO phones (etiket_numarasi) VALUES (NULL)", "INSERT INTO phones (etiket_numarasi) VALUES (NULL)"},
       ""},
      {"empty tag twice",
       {"INSERT INTO phones (etiket_numarasi) VALUES ('')", "INSERT INTO phones (etiket_numarasi) VALUES ('')"},
       "UNIQUE constraint failed"},
      {"no grade and no origin", {"INSERT INTO phones (cosmetic_grade, region) VALUES (NULL, NULL)"}, ""},
      {"old letter grade", {"INSERT INTO phones (cosmetic_grade) VALUES ('A')"}, "CHECK constraint failed"},
      {"grade in lower case", {"INSERT INTO phones (cosmetic_grade) VALUES ('sıfır')"}, "CHECK constraint failed"},
      {"phone with a purchase deleted",
       {"INSERT INTO phones (id) VALUES (1)", "INSERT INTO acquisitions (phone_id, price) VALUES (1, 5)",
        "DELETE FROM phones WHERE id = 1"},
       "FOREIGN KEY constraint failed"},
      {"purchase with a sale deleted",
       {"INSERT INTO phones (id) VALUES (1)", "INSERT INTO acquisitions (id, phone_id, price) VALUES (1, 1, 5)",
        "INSERT INTO sales (phone_id, acquisition_id, price) VALUES (1, 1, 9)", "DELETE FROM acquisitions WHERE id = 1"},
       "FOREIGN KEY constraint failed"},
      {"same archived month twice",
       {"INSERT INTO report_archive (year, month) VALUES (2024, 5)",
        "INSERT INTO report_archive (year, month) VALUES (2024, 5)"},
       "UNIQUE constraint failed"},
      {"same deleted month twice",
       {"INSERT INTO report_archive_deleted (year, month) VALUES (2024, 5)",
        "INSERT INTO report_archive_deleted (year, month) VALUES (2024, 5)"},
       "UNIQUE constraint failed"},
      {"same deleted month ignoring conflicts",
       {"INSERT INTO report_archive_deleted (year, month) VALUES (2024, 5)",
        "INSERT OR IGNORE INTO report_archive_deleted (year, month) VALUES (2024, 5)"},
       ""},
      {"same check twice",
       {"INSERT INTO phones (id) VALUES (1)", "INSERT INTO phone_checks (phone_id, check_key) VALUES (1, 'face_id')",
        "INSERT INTO phone_checks (phone_id, check_key) VALUES (1, 'face_id')"},
       "UNIQUE constraint failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto lease = shop.connection();
    // Undoing every case allows fixed ids: several cases insert a phone with id 1 and would
    // otherwise collide.
    lease->exec("SAVEPOINT edge");
    std::string refusal;
    for (const auto& statement : c.statements) {
      try {
        lease->exec(statement);
      } catch (const db::Error& error) {
        refusal = error.what();
        // Later statements assume that the earlier ones took effect, so nothing more is run after
        // a refusal.
        break;
      }
    }
    lease->exec("ROLLBACK TO edge");
    lease->exec("RELEASE edge");
    if (c.refused_with.empty()) {
      // Comparing with an empty string, instead of testing a flag, prints SQLite's message when a
      // statement is refused unexpectedly.
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_EQ(refusal.rfind(c.refused_with, 0), 0u) << refusal;
    }
  }
}

TEST_F(Schema, DefaultsOfANewSaleAndDevice) {
  auto purchase = shop.buy({.imei1 = "111"}, 90000);
  // Names just the columns that a sale cannot do without, so that everything read below comes from
  // the defaults of the table.
  shop.exec("INSERT INTO sales (phone_id, acquisition_id, price) VALUES (" + std::to_string(purchase.phone_id) + ", " +
            std::to_string(purchase.acquisition_id) + ", 100000)");
  EXPECT_EQ(shop.scalar("SELECT commission_amount FROM sales"), 0);
  EXPECT_EQ(shop.scalar("SELECT amount_paid FROM sales"), 0);
  // SQLite has no boolean type: the condition gives 1 when both columns are NULL and 0 otherwise.
  EXPECT_EQ(shop.scalar("SELECT commission_type IS NULL AND commission_value IS NULL FROM sales"), 1);

  shop.exec("INSERT INTO paired_devices (name, token_hash, platform) VALUES ('Telefon', 'ab', NULL)");
  EXPECT_EQ(shop.scalar("SELECT revoked FROM paired_devices"), 0);
  // The clock may move to the next second between the insert and this query, so an earlier time is
  // accepted too. Comparing as text is enough, since `datetime` writes year to second with fixed
  // widths. A NULL timestamp would not yield 1.
  EXPECT_EQ(shop.scalar("SELECT created_at = datetime('now','localtime') OR created_at < datetime('now','localtime') "
                        "FROM paired_devices"),
            1);
  EXPECT_EQ(shop.scalar("SELECT last_seen_at IS NULL AND last_ip IS NULL FROM paired_devices"), 1);

  // An id freed at the top of a table is handed out again (no AUTOINCREMENT).
  shop.exec("INSERT INTO brands (name) VALUES ('Nokia')");
  // Without AUTOINCREMENT SQLite gives a new row the highest existing id plus one. The seed ends
  // at 9, so the first `Nokia` gets 10; deleting it brings the maximum back to 9, and the second
  // one gets 10 again. An id kept somewhere after its row was deleted can thus come to point to a
  // different row.
  const auto top = shop.scalar("SELECT MAX(id) FROM brands");
  shop.exec("DELETE FROM brands WHERE id = " + std::to_string(top));
  shop.exec("INSERT INTO brands (name) VALUES ('Nokia')");
  EXPECT_EQ(shop.scalar("SELECT MAX(id) FROM brands"), top);
}

}  // namespace
