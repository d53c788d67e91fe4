// Finishing a restore that an earlier run staged as "kivo.db.restore-pending".
#pragma once

#include <filesystem>

namespace app {

// Moves a staged restore into place as "kivo.db" inside `data_dir`. Does nothing when no restore
// is staged. Logs nothing and reports nothing; a failure leaves the staged file for the next start.
//
// Before the old database is replaced it is kept as "kivo.db.pre-restore": a copy made through
// SQLite, so it holds every committed change including those still in the write-ahead log, and
// only once that copy is whole (integrity check "ok", the shop's tables present) and on disk are
// the side files deleted and the staged file moved in. When the copy cannot be made or fails its
// check, nothing is touched at all — the staged file waits rather than the old database being
// lost. A database file that was never written (empty, no log) has nothing to keep and is
// replaced without a copy.
void swap_pending_restore(const std::filesystem::path& data_dir);

}  // namespace app
