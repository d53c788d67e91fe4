/*
 * Brings a database to the state a list of migrations describes and records each one in the
 * database itself. migrate() first reads the bookkeeping table and refuses a history it cannot
 * continue, then walks the list in version order, comparing checksums for recorded versions and
 * handing the others to apply(). The helpers report trouble by throwing db::Error, which migrate()
 * and apply_schema() turn into a failed status. The first failure ends the walk, so no further
 * migration runs after it.
 */
#include <openssl/evp.h>

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <set>

#include "db/migrations.h"

namespace db {

db::Blob checksum(std::string_view text) {
  db::Blob digest(48);
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha384(), nullptr);
  digest.resize(size);
  return digest;
}

namespace {

struct Recorded {
  std::int64_t version = 0;
  db::Blob checksum;
};

void create_bookkeeping(db::Connection& connection) {
  connection.exec(
      fmt::format("CREATE TABLE IF NOT EXISTS {} ("
                  "version INTEGER PRIMARY KEY, "
                  "description TEXT NOT NULL, "
                  "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
                  "success BOOLEAN NOT NULL, "
                  "checksum BLOB NOT NULL, "
                  "execution_time INTEGER NOT NULL)",
                  kBookkeepingTable));
}

// A row with success = 0 does not come from apply(), which inserts 1 inside the migration's own
// transaction. Finding one stops migrate() before any migration runs.
std::optional<std::int64_t> lowest_partial(db::Connection& connection) {
  auto query = connection.prepare(
      fmt::format("SELECT version FROM {} WHERE success = 0 ORDER BY version LIMIT 1", kBookkeepingTable));
  if (!query.step()) return std::nullopt;
  return query.column_int64(0);
}

std::vector<Recorded> recorded(db::Connection& connection) {
  auto query = connection.prepare(fmt::format("SELECT version, checksum FROM {} ORDER BY version", kBookkeepingTable));
  std::vector<Recorded> rows;
  while (query.step()) rows.push_back({query.column_int64(0), query.column_blob(1)});
  return rows;
}

// An interrupted rebuild (a crash between dropping the table and renaming its replacement) leaves
// the rows only in "<table>_new", which the migration's first step would drop. Putting the copy
// back first lets the migration start over from a complete table.
void recover_interrupted_rebuild(db::Connection& connection, const std::string& table) {
  if (table.empty()) return;
  const std::string replacement = table + "_new";
  // Only one state is repaired: for "items", that is items gone and items_new present. With both
  // present the old table still stands, and with neither there is nothing to rename.
  if (connection.has_table(table) || !connection.has_table(replacement)) return;
  connection.exec(fmt::format("ALTER TABLE \"{}\" RENAME TO \"{}\"", replacement, table));
}

// After a failure the connection must be as every connection is: no open transaction and foreign
// keys on (a rebuild switches them off outside the transaction).
void restore_connection(db::Connection& connection) {
  if (connection.in_transaction()) sqlite3_exec(connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_exec(connection.handle(), "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
}

void apply(db::Connection& connection, const Migration& migration) {
  // Runs before BEGIN, so the rename is kept even when the migration then fails.
  recover_interrupted_rebuild(connection, migration.rebuilt_table);
  const auto started = std::chrono::steady_clock::now();
  connection.exec("BEGIN");
  connection.exec(migration.sql);
  // The row is written before COMMIT, so it becomes permanent together with the script's last
  // changes. The -1 holds the place of the duration, which is known only after the commit; the
  // UPDATE below then stores it in nanoseconds.
  auto record = connection.prepare(
      fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) VALUES (?1, ?2, 1, ?3, -1)",
                  kBookkeepingTable));
  const auto digest = checksum(migration.sql);
  record.bind(1, migration.version).bind(2, migration.description).bind_blob(3, digest.data(), digest.size());
  record.run();
  connection.exec("COMMIT");
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  auto timing = connection.prepare(fmt::format("UPDATE {} SET execution_time = ?1 WHERE version = ?2", kBookkeepingTable));
  timing.bind(1, static_cast<std::int64_t>(elapsed.count())).bind(2, migration.version);
  timing.run();
}

}  // namespace

util::Status migrate(db::Connection& connection, const std::vector<Migration>& migrations) {
  std::vector<Recorded> applied;
  try {
    create_bookkeeping(connection);
    if (auto partial = lowest_partial(connection)) {
      return util::fail(fmt::format("migration {} is partially applied; the database needs repair", *partial));
    }
    applied = recorded(connection);
  } catch (const db::Error& error) {
    return util::fail(error.what());
  }

  std::set<std::int64_t> shipped;
  for (const auto& migration : migrations) shipped.insert(migration.version);
  // Checked for the whole history before anything is applied. Rows come sorted, so the lowest
  // unknown version is the one named.
  for (const auto& row : applied) {
    if (!shipped.contains(row.version)) {
      return util::fail(
          fmt::format("migration {} was previously applied but is missing in the resolved migrations", row.version));
    }
  }

  std::vector<const Migration*> ordered;
  for (const auto& migration : migrations) ordered.push_back(&migration);
  std::sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) { return a->version < b->version; });

  for (const Migration* migration : ordered) {
    auto it =
        std::find_if(applied.begin(), applied.end(), [&](const Recorded& r) { return r.version == migration->version; });
    // Gaps are filled: with 1 and 3 recorded and 1, 2 and 3 in the list, only 2 is applied.
    if (it != applied.end()) {
      if (it->checksum != checksum(migration->sql)) {
        return util::fail(fmt::format("migration {} was previously applied but has been modified", migration->version));
      }
      continue;
    }
    try {
      apply(connection, *migration);
    } catch (const db::Error& error) {
      restore_connection(connection);
      return util::fail(fmt::format("while executing migration {}: {}", migration->version, error.what()));
    }
  }
  return util::ok();
}

util::Status apply_schema(Connection& connection, const Schema& schema) {
  auto migrated = migrate(connection, schema.migrations);
  if (!migrated) return migrated;
  // Calling an empty std::function would throw, so a schema without a hook is done here. If the
  // hook fails, the migrations stay committed, and the next open skips them and runs the hook
  // again.
  if (!schema.after_migrations) return util::ok();
  try {
    schema.after_migrations(connection);
  } catch (const Error& failure) {
    return util::fail(failure.what());
  }
  return util::ok();
}

}  // namespace db
