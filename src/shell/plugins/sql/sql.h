// The SQL plug-in: one pool per database URL, the migrator that brings a database up to date when it
// is first loaded, and the page's SQL bridge (load, select, execute, close).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "shell/shell.h"
#include "util/result.h"

namespace shell::sql {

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
db::Blob checksum(std::string_view text);

// Brings the database on `connection` up to date: creates the bookkeeping table, refuses a database
// with a partially applied, unknown or modified recorded migration, then applies the missing ones in
// version order, each in one transaction with its bookkeeping row. The failure is the message the
// load answers with; nothing committed before it is undone.
util::Status migrate(db::Connection& connection, const std::vector<Migration>& migrations);

// The selects that run under a name. A page that reads one list again for each key of a search no
// longer wants the answer of the read before, and at a shop's scale that read would go on for as
// long as the newer one takes: a select begun under a lane stops the one still running under it.
class Lanes {
 public:
  // Set once the select that holds it has been superseded; it then ends at its next step.
  using Stop = std::shared_ptr<std::atomic<bool>>;
  // Stops the select running under `lane`, if any, and takes the lane for the caller.
  Stop enter(std::string_view lane);
  // Gives the lane back, unless a newer select has taken it since.
  void leave(std::string_view lane, const Stop& stop);

 private:
  std::mutex mutex_;
  std::map<std::string, Stop, std::less<>> running_;
};

// URL -> pool, behind a read/write lock. Callers hold the lock only to copy a handle.
class Registry {
 public:
  // The pool registered under `url`, or null.
  db::PoolHandle find(std::string_view url) const;
  // Registers `pool` under `url`, replacing nothing: an existing entry stays.
  void insert(std::string url, db::PoolHandle pool);
  // Unregisters and returns the pool under `url` (null when there was none).
  db::PoolHandle remove(std::string_view url);
  // Unregisters every pool.
  void clear();

  // Held by a load from its first check to its registration, so two loads of one URL never open
  // or migrate the same file at once.
  std::mutex& load_mutex() const { return load_mutex_; }

  // The lanes of the selects of every URL.
  Lanes& lanes() const { return lanes_; }

 private:
  mutable Lanes lanes_;
  mutable std::shared_mutex mutex_;
  mutable std::mutex load_mutex_;
  std::map<std::string, db::PoolHandle, std::less<>> pools_;
};

// What a load needs beyond the URL: where relative file names live, and the migrations (given only
// for the URL that start-up handed them for).
struct LoadPlan {
  std::filesystem::path config_dir;
  const std::vector<Migration>* migrations = nullptr;
};

// The file behind a URL "sqlite:<file name>" inside `config_dir`. Only a plain file name is
// accepted: the page names its database, never a path elsewhere on the disk.
util::Result<std::filesystem::path> database_file(std::string_view url, const std::filesystem::path& config_dir);

// Creates the companion tables of the mobile access server when they are missing. They are no
// migration (the migration texts are fixed), so every load of the shop database ensures them after
// its migrations, beside the application's own indexes (ensure_own_indexes).
void ensure_device_tables(db::Connection& connection);

// The indexes the application keeps beside the migrated schema, each created only when missing and
// recorded nowhere else: a later migration that rebuilds a table drops them, and the next load puts
// them back. They add no constraint and change no table. The dashboard's and the till page's
// statements are planned on them without naming them, so they still run while one is missing.
void ensure_own_indexes(db::Connection& connection);

// One of the application's own indexes: its name and the statement that creates it when missing.
struct OwnIndex {
  std::string_view name;
  std::string_view statement;
};

// The indexes ensure_own_indexes creates, in its order, one statement each.
const std::vector<OwnIndex>& own_indexes();

// The indexes an earlier release kept beside the schema, which ensure_own_indexes now drops; a
// database that release last opened still holds them.
const std::vector<OwnIndex>& former_own_indexes();

// What a load does to the shop database once it is open: the migrations, then the device tables
// and the own indexes. The failure is the message the load answers with.
util::Status open_shop_schema(db::Connection& connection, const std::vector<Migration>& migrations);

// The text lower-cased as the page lower-cases text: the full Unicode rule, independent of any
// locale ("İ" becomes "i" with a combining dot above, a final "Σ" becomes "ς"), each byte outside a
// well-formed UTF-8 sequence read as U+FFFD, as the page receives it.
std::string lower_case(std::string_view text);

// Makes the plug-in's own SQL function known to every connection the process opens from then on:
// lower_contains(text, part) is 1 when lower_case(text) holds `part`, 0 when not, and null when
// either is null; a search of the page ignores case by it exactly as the page would. SQLite's own
// lower() folds ASCII letters only, and stays so. Called by load() before it opens a database.
void register_text_functions();

// "plugin:sql|load": opens (creating the folder and the file), migrates and registers the database.
// A URL already loaded answers with the same pool, once the shop database's own indexes that were
// dropped since are back (creating an index that exists costs nothing). A failure registers nothing.
// Answers the URL, which names the database in every later call.
util::Result<std::string> load(Registry& registry, std::string_view url, const LoadPlan& plan);

using OrderedJson = nlohmann::ordered_json;

// "plugin:sql|select": the rows of one statement, each an object keyed by column name in column
// order. `values` bind "$N" (and "?N") to the N-th value, plain "?" by position; an integral number
// binds as INTEGER, any other number as REAL, a string as TEXT, a boolean as 0/1, null as NULL.
util::Result<OrderedJson> select(const Registry& registry, std::string_view url, std::string_view query,
                                 const Json& values);

// The same rows as one JSON text, written straight from the statement's columns (what the page is
// sent): integers as integers, reals as the JSON writer writes them, text (bytes that are not UTF-8
// as U+FFFD), null, and a blob as the list of its bytes. Given a `lane`, the select stops the one
// still running under it, and fails with "interrupted" when a later select of the lane stops it.
util::Result<std::string> select_text(const Registry& registry, std::string_view url, std::string_view query,
                                      const Json& values, std::string_view lane = {});

// "plugin:sql|execute": runs one statement, committed by itself; answers [rowsAffected, lastInsertId].
util::Result<OrderedJson> execute(const Registry& registry, std::string_view url, std::string_view query,
                                  const Json& values);

// "plugin:sql|close": unregisters the pool of `url`, or of every URL when none is given. Answers
// true when something was closed.
bool close(Registry& registry, const std::optional<std::string>& url);

// The plug-in: on initialize it registers a Registry as the app's managed state; it answers
// load/select/execute/close on the async runtime. `migrations` apply to `url` only.
std::unique_ptr<shell::Plugin> make_plugin(std::string url, std::vector<Migration> migrations);

}  // namespace shell::sql
