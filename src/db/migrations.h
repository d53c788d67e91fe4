// The migrator: brings a database up to date with a list of forward migrations, recorded in a
// bookkeeping table inside the database itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "util/result.h"

namespace db {

// One forward migration. `sql` is a script of statements run in order; its exact bytes are what the
// bookkeeping table's checksum covers.
struct Migration {
  std::int64_t version = 0;
  std::string description;
  std::string sql;
  // The table the migration rebuilds through "<table>_new" outside the migrator's transaction, or
  // empty. Before applying such a migration the migrator puts back a "<table>_new" that an
  // interrupted earlier attempt left behind after dropping "<table>", so its rows are not lost.
  std::string rebuilt_table;
};

// The migrator's bookkeeping table inside every migrated database (one row per applied migration).
inline constexpr std::string_view kBookkeepingTable = "kivo_migrations";

// The checksum recorded for a migration text: the 48-byte SHA-384 digest of its exact bytes.
Blob checksum(std::string_view text);

// Brings the database on `connection` up to date: creates the bookkeeping table, refuses a database
// with a partially applied, unknown or modified recorded migration, then applies the missing ones in
// version order, each in one transaction with its bookkeeping row. The failure is the message the
// load answers with; nothing committed before it is undone.
util::Status migrate(Connection& connection, const std::vector<Migration>& migrations);

// Everything one database needs when it is opened, as its owner describes it: the migrations, then
// what the database keeps beside them that no migration makes. Both hooks may throw db::Error.
struct Schema {
  std::vector<Migration> migrations;
  // Runs once the migrations succeeded on the connection that ran them; a failure fails the open.
  std::function<void(Connection&)> after_migrations;
  // Runs when a database already open is asked for again, to put back what another program may
  // have dropped since. Only what the statements can do without (an index, say) belongs here: the
  // caller passes over a failure.
  std::function<void(Connection&)> on_reopen;
};

// What an open of a fresh database does with `schema`: the migrations, then its after_migrations
// hook. The failure is the migrator's message or the database's own text.
util::Status apply_schema(Connection& connection, const Schema& schema);

}  // namespace db
