#include <fmt/format.h>

#include "shopdb/shopdb.h"

namespace shopdb {

void ensure_device_tables(db::Connection& connection) {
  // The mobile access server's tables. Their columns are what its statements need; the server
  // checks its own inputs, so the schema adds no constraints beyond the defaults it relies on.
  connection.exec(
      "CREATE TABLE IF NOT EXISTS paired_devices (\n"
      "    id INTEGER PRIMARY KEY,\n"
      "    name TEXT,\n"
      "    token_hash TEXT,\n"
      "    platform TEXT,\n"
      "    created_at TEXT DEFAULT (datetime('now','localtime')),\n"
      "    last_seen_at TEXT,\n"
      "    last_ip TEXT,\n"
      "    revoked INTEGER DEFAULT 0\n"
      ");\n"
      "CREATE TABLE IF NOT EXISTS vuredo_audit (\n"
      "    id INTEGER PRIMARY KEY,\n"
      "    device_id INTEGER,\n"
      "    action TEXT,\n"
      "    entity_id INTEGER,\n"
      "    detail TEXT,\n"
      "    ip TEXT,\n"
      "    created_at TEXT DEFAULT (datetime('now','localtime'))\n"
      ");\n");
}

namespace {

// Each covers what the dashboard reads of its rows, so those figures come from the index alone and
// its pages stay few enough to be kept in the connection's cache between evaluations: the phones in
// stock with their current purchase, the live purchases' prices those phones are joined to, the
// unsold phones under warranty, and the cash rows of the till (method is a column of that index
// too, or SQLite reads each row of the table to test it). Then the till in its book order with what
// the till page's balances and figures sum, so those passes never visit the table, and the till in
// its book order with what the till page's search reads of each row, so a search over years of rows
// reads one index and no row of the table.
const std::vector<OwnIndex> kOwnIndexes = {
    {"idx_phones_stock_acquisition",
     "CREATE INDEX IF NOT EXISTS idx_phones_stock_acquisition ON phones(current_acquisition_id, status, ownership, "
     "deleted_at) WHERE status = 'in_stock' AND ownership = 'stock' AND deleted_at IS NULL"},
    {"idx_acquisitions_live_price",
     "CREATE INDEX IF NOT EXISTS idx_acquisitions_live_price ON acquisitions(id, price, deleted_at) "
     "WHERE deleted_at IS NULL"},
    {"idx_phones_unsold_warranty",
     "CREATE INDEX IF NOT EXISTS idx_phones_unsold_warranty ON phones(warranty_until, status, deleted_at) "
     "WHERE deleted_at IS NULL AND status != 'sold' AND warranty_until IS NOT NULL"},
    {"idx_till_cash_by_direction",
     "CREATE INDEX IF NOT EXISTS idx_till_cash_by_direction ON till_entries(direction, amount, method) "
     "WHERE method = 'cash'"},
    {"idx_till_book_amounts",
     "CREATE INDEX IF NOT EXISTS idx_till_book_amounts ON till_entries(date, id, direction, amount, method)"},
    {"idx_till_search", "CREATE INDEX IF NOT EXISTS idx_till_search ON till_entries(date, id, ref_type, ref_id, note)"},
};

// idx_till_cash_amounts was the till's index before it covered the method; nothing reads it now.
const std::vector<OwnIndex> kFormerOwnIndexes = {
    {"idx_till_cash_amounts",
     "CREATE INDEX IF NOT EXISTS idx_till_cash_amounts ON till_entries(direction, amount) WHERE method = 'cash'"},
};

}  // namespace

const std::vector<OwnIndex>& own_indexes() { return kOwnIndexes; }

const std::vector<OwnIndex>& former_own_indexes() { return kFormerOwnIndexes; }

void ensure_own_indexes(db::Connection& connection) {
  for (const auto& index : kOwnIndexes) connection.exec(index.statement);
  for (const auto& index : kFormerOwnIndexes) connection.exec(fmt::format("DROP INDEX IF EXISTS {}", index.name));
}

const db::Schema& schema() {
  static const db::Schema whole{
      .migrations = migrations(),
      .after_migrations =
          [](db::Connection& connection) {
            ensure_device_tables(connection);
            ensure_own_indexes(connection);
          },
      // Another program may have dropped one of the own indexes since the database was first
      // loaded; creating an index that exists costs nothing.
      .on_reopen = ensure_own_indexes,
  };
  return whole;
}

util::Status open_schema(db::Connection& connection) { return db::apply_schema(connection, schema()); }

}  // namespace shopdb
