// The shop database's maintenance: finding the main pool, deleting one sale or one purchase with
// everything booked on it, the bulk purge, backups, the restore check, and writing files the
// interface made.
//
// Every function answers a value or one Turkish message that the interface shows as it stands.
// Database failures carry the database layer's own text, framed only where noted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "db/db.h"
#include "util/result.h"

namespace shell::sql {
class Registry;
}

namespace store {

// The key of the main database pool in the SQL plug-in's registry, exactly as the interface loads it.
inline constexpr std::string_view kMainDatabaseUrl = "sqlite:kivo.db";

// The file the next start swaps in for "kivo.db", and the folder it lives in.
inline constexpr std::string_view kPendingRestoreName = "kivo.db.restore-pending";

// The names behind the hidden files that a backup makes in the data folder and a restore's check
// makes in the system's temporary folder while they work (see util::sibling_temp_path).
inline constexpr std::string_view kBackupTempName = "kivo-backup.db";
inline constexpr std::string_view kRestoreCheckName = "kivo-restore-check.db";

// The main database pool, or "Veritabanı yüklü değil" while the interface has not loaded
// "sqlite:kivo.db". Looks the registry up afresh on every call and keeps nothing.
util::Result<db::PoolHandle> sqlite_pool(const shell::sql::Registry& instances);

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

// The bulk purge: every sale (kind "sales") or every purchase that no sale uses (kind
// "purchases"), only those dated before local now minus `older_than_days` when it is given. One
// transaction: either every selected record goes or none does. Answers how many went.
// "Veritabanı yüklü değil" comes before any other check; "Geçersiz kayıt türü." for another kind.
util::Result<std::int64_t> purge_records(const shell::sql::Registry& instances, std::string_view kind,
                                         std::optional<std::int64_t> older_than_days);

// Writes a complete, consistent copy of the live database to `target` while the shop keeps
// working. The copy is made beside the target and renamed over it only once it is complete, so a
// failed backup leaves an earlier file at that place as it was. A target that is the live
// database or one of its side files is refused with "Geçersiz yedek dosyası konumu.".
util::Status backup_database(const shell::sql::Registry& instances, const std::filesystem::path& target);

// Checks that `source` is a backup this version can open and stages a byte-for-byte copy of it as
// "kivo.db.restore-pending" in the data folder, for the next start to swap in. The checks read a
// copy of the file alone (never a "-wal" beside it), and that copy is what is staged. Besides the
// checks of check_shop_database, every object of the backup's schema must be one this program makes
// at the migration the backup records (the device tables and the own indexes of this release or an
// earlier one among them), and a scratch copy must open as a start opens the shop database. Never
// touches the live database or the main pool, so it works before the database is loaded. A staged
// file is always complete: it is copied under another name and renamed into place.
util::Status restore_database(const std::filesystem::path& source);

// Whether `source` is a whole shop database: it opens read-only, "PRAGMA integrity_check" answers
// "ok", and the tables `settings`, `phones` and `sales` are there. The failure names the first
// check that failed, in the words the restore shows. The file is opened on a private connection,
// closed before the answer.
util::Status check_shop_database(const std::filesystem::path& source);

// Removes a database file with its side files ("-wal", "-shm", "-journal"); what is missing or
// cannot be removed is passed over.
void remove_database_files(const std::filesystem::path& file);

// Replaces the whole content of `target` with `bytes` (a new file when there is none). Creates no
// folder. The bytes go to a file beside the target first, so a failed write never leaves a
// truncated file behind.
util::Status write_binary_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

}  // namespace store
