// The shop database, owned here and nowhere else: the URL the interface loads it under, the names
// of its file and of every file made beside it, where its pool is found (and the refusal while it
// is not), its schema (the shipped migrations, the mobile access server's tables and the
// application's own indexes), and the deletion of one sale or one purchase with everything booked
// on it, which the trade operations and the bulk purge share.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "db/migrations.h"
#include "db/pool_registry.h"
#include "util/result.h"

namespace shopdb {

// The key of the shop database's pool in the process's pool registry, exactly as the interface
// loads it.
inline constexpr std::string_view kUrl = "sqlite:kivo.db";

// The database file in the data folder, and the side files SQLite keeps beside it in WAL mode.
inline constexpr std::string_view kFileName = "kivo.db";
inline constexpr std::string_view kWalFileName = "kivo.db-wal";
inline constexpr std::string_view kShmFileName = "kivo.db-shm";

// The file the next start swaps in for "kivo.db", in the data folder.
inline constexpr std::string_view kPendingRestoreName = "kivo.db.restore-pending";
// The copy of the old database a swap keeps beside the restored one.
inline constexpr std::string_view kPreRestoreName = "kivo.db.pre-restore";
// The start of the names a swap gives a database it cannot copy whole ("kivo.db.damaged-{stamp}").
inline constexpr std::string_view kDamagedPrefix = "kivo.db.damaged-";

// The names behind the hidden files that a backup makes in the data folder and a restore's check
// makes in the system's temporary folder while they work (see util::sibling_temp_path).
inline constexpr std::string_view kBackupTempName = "kivo-backup.db";
inline constexpr std::string_view kRestoreCheckName = "kivo-restore-check.db";

// The refusal of every desktop operation while the interface has not loaded the shop database.
inline constexpr std::string_view kNotLoaded = "Veritabanı yüklü değil";

// The shop database's pool, or kNotLoaded while the interface has not loaded kUrl. Looks the
// registry up afresh on every call and keeps nothing.
util::Result<db::PoolHandle> pool(const db::PoolRegistry& pools);

// The 18 migrations of the shop database in version order, their texts embedded byte for byte
// from migrations/ at build time. Start-up hands the same list to the SQL plug-in and to the
// checksum repair.
const std::vector<db::Migration>& migrations();

// The shop database's whole schema as a load applies it: the migrations, then the device tables
// and the own indexes; a load of a database already open puts back the own indexes dropped since.
const db::Schema& schema();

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
util::Status open_schema(db::Connection& connection);

// Deletes one sale and every row that belongs to it (warranties and their claims, instalment plans
// and their instalments, its till rows, its ledger rows) on the caller's transaction. The phone
// is not touched. A purchase's payment row that happens to carry the same number is kept: a sale's
// payment rows carry their amount as credit, a purchase's as debit. An id that names no sale
// deletes nothing and succeeds. Never begins or ends the transaction; on failure the caller drops
// it and everything the helper did is rolled back.
util::Status purge_sale_rows(db::Transaction& tx, std::int64_t sale_id);

// Deletes one purchase and every row booked on it on the caller's transaction, then puts its phone
// back as it was before the purchase:
//   - the deleted purchase was the phone's current one and others remain: the phone moves to the
//     latest remaining purchase (by date, then id) as a sold phone;
//   - no purchase of the phone remains: the phone goes, with its checks, reservations and
//     attachments;
//   - an earlier purchase was deleted: the phone stays as it is.
// Refuses before deleting anything with "Bu alışa bağlı satış var; önce satışı silin." when any
// sale uses the purchase, and "Alış kaydı bulunamadı." when it does not exist.
util::Status purge_acquisition_rows(db::Transaction& tx, std::int64_t acquisition_id);

}  // namespace shopdb
