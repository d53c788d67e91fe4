// Finishing a restore that an earlier run staged as "kivo.db.restore-pending".
#pragma once

#include <filesystem>
#include <optional>

namespace app {

// Moves a staged restore into place as "kivo.db" inside `data_dir`. Does nothing when no restore
// is staged. Reports nothing of a failure, which leaves the staged file for the next start.
//
// Before the old database is replaced it is kept as "kivo.db.pre-restore": a copy made through
// SQLite, so it holds every committed change including those still in the write-ahead log, and
// only once that copy is whole (integrity check "ok", the shop's tables present) and on disk are
// the side files deleted and the staged file moved in. When the place for that copy cannot be
// written, nothing is touched at all — the staged file waits rather than the old database being
// lost. A database file that was never written (empty, no log) has nothing to keep and is
// replaced without a copy.
//
// A database that SQLite cannot copy whole (a damaged page, a file that is not a shop's database)
// is the very one a user restores over, so it does not hold the restore back: its files are kept
// byte for byte instead, as "kivo.db.damaged-{YYYYMMDD-HHMMSS}" with "-wal" and "-shm" beside
// it, each written, synced and renamed into place before anything is deleted; a disk too full
// for them leaves everything as it was. The name of that kept database is returned, for the log.
std::optional<std::filesystem::path> swap_pending_restore(const std::filesystem::path& data_dir);

}  // namespace app
