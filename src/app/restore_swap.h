// Finishing a restore that an earlier run staged as "kivo.db.restore-pending".
#pragma once

#include <filesystem>

namespace app {

// Moves a staged restore into place as "kivo.db" inside `data_dir`. Does nothing when no restore
// is staged. Logs nothing and reports nothing; a failure leaves the staged file for the next start.
//
// Before the old database is replaced it is kept as "kivo.db.pre-restore": a write-ahead log that
// still holds committed changes is checkpointed into "kivo.db" first, so the copy is complete,
// and when that copy cannot be made nothing is touched at all — the staged file waits rather than
// the old database being lost.
void swap_pending_restore(const std::filesystem::path& data_dir);

}  // namespace app
