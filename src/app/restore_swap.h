// Finishing a restore that an earlier run staged as "kivo.db.restore-pending".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace app {

// What a start's swap did beyond putting the staged file in place, for the log and the page.
struct SwapOutcome {
  // Where the files of a database SQLite could not copy were kept.
  std::optional<std::filesystem::path> damaged_kept;
  // The staged restore was put off: the copy of the database it would replace found no room. It
  // stays staged, and the first start with room swaps it.
  bool waits_for_room = false;
};

// Moves a staged restore into place as "kivo.db" inside `data_dir`. Does nothing when no restore
// is staged. Any failure leaves the staged file for the next start.
//
// Before the old database is replaced it is kept as "kivo.db.pre-restore": a copy made through
// SQLite, so it holds every committed change including those still in the write-ahead log, and
// only once that copy is whole (integrity check "ok", the shop's tables present) and on disk is
// anything of the old database deleted. When the place for that copy cannot be written, nothing
// is touched at all — the staged file waits rather than the old database being lost. A database
// file that was never written (empty, no log) has nothing to keep and is replaced without a copy.
//
// A database that SQLite cannot copy whole (a damaged page, a file that is not a shop's database)
// is the very one a user restores over, so it does not hold the restore back: its files are kept
// byte for byte instead, as "kivo.db.damaged-{YYYYMMDD-HHMMSS}" with "-wal" and "-shm" beside
// it; a disk too full for them leaves everything as it was. The name of that kept database is
// returned, for the log, and so is a restore put off for want of room for either copy.
//
// The program may end at any step (a power cut, a kill) and the next start finishes the swap
// without losing a commit, because the steps come in this order:
//   1. Each kept file is written under its name with ".partial" added, synced, renamed to its
//      name, and the folder synced. Of a raw copy the side files take their names first and the
//      main file last, after a folder sync of its own: a kept database under its final name always
//      has its "-wal" and "-shm" beside it, whole.
//   2. "kivo.db" is deleted, and the folder synced: from here on a start cut short finds the
//      staged file with no database beside it, so a later start never takes the old main file
//      without its log for the database to keep, and never replaces the whole copy with it.
//   3. "kivo.db-wal" and "kivo.db-shm" are deleted, and the folder synced, so the restored
//      database never stands beside the old database's log.
//   4. The staged file is renamed to "kivo.db" (copied over it when it cannot be renamed), and the
//      folder synced.
// Whatever a raw copy cut short left is tidied at every start, staged restore or not: ".partial"
// files go, and so do side files whose main file never took its name.
SwapOutcome swap_pending_restore(const std::filesystem::path& data_dir);

// The file-system steps of the swap, for tests that watch their order or end the program at one.
enum class SwapStep {
  CreateFile,  // a new, empty file
  WriteFile,   // bytes into it: once for a copy made through SQLite, once a block for a raw copy
  SyncFile,    // its bytes onto the disk
  Rename,      // `path` takes the name `to`
  Remove,      // a file deleted
  SyncFolder,  // the names in the folder `path` onto the disk
};

// Test seam: called just before each step with the file (or folder) it is taken on; `to` is empty
// but for a rename. An empty hook (the default) watches nothing.
using SwapStepHook = std::function<void(SwapStep step, const std::filesystem::path& path, const std::filesystem::path& to)>;
void set_swap_step_hook(SwapStepHook hook);

}  // namespace app
