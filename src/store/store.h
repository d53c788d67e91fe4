// The shop database's maintenance: the bulk purge, backups, the restore check, the start-up repair
// of migration checksums, and writing files the interface made. Where the database is and what one
// deletion takes are the shop database's own (shopdb/shopdb.h).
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
#include "db/pool_registry.h"
#include "util/result.h"

namespace store {

// The bulk purge: every sale (kind "sales") or every purchase that no sale uses (kind
// "purchases"), only those dated before local now minus `older_than_days` when it is given. One
// transaction: either every selected record goes or none does. Answers how many went.
// "Veritabanı yüklü değil" (shopdb::kNotLoaded) comes before any other check; "Geçersiz kayıt
// türü." for another kind.
util::Result<std::int64_t> purge_records(const db::PoolRegistry& instances, std::string_view kind,
                                         std::optional<std::int64_t> older_than_days);

// Writes a complete, consistent copy of the live database to `target` while the shop keeps
// working. The copy is made beside the target and renamed over it only once it is complete, so a
// failed backup leaves an earlier file at that place as it was. A target that is the live
// database or one of its side files is refused with "Geçersiz yedek dosyası konumu.".
util::Status backup_database(const db::PoolRegistry& instances, const std::filesystem::path& target);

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
