#include "app/restore_swap.h"

#include <system_error>

#include "db/db.h"

namespace app {

namespace {

namespace fs = std::filesystem;

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// Folds every committed change of the write-ahead log into the main file. Without it, deleting
// the side files would drop whatever had not been checkpointed yet.
void checkpoint_write_ahead_log(const fs::path& database, const fs::path& wal) {
  std::error_code error;
  const auto size = fs::file_size(wal, error);
  if (error || size == 0) return;
  try {
    auto connection = db::Connection::open(database, db::OpenMode::ReadWrite);
    connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (const std::exception&) {
    // Nothing more can be saved; the swap goes on as it would have without the log.
  }
}

}  // namespace

void swap_pending_restore(const fs::path& data_dir) {
  const fs::path pending = data_dir / "kivo.db.restore-pending";
  if (!present(pending)) return;

  const fs::path database = data_dir / "kivo.db";
  const fs::path wal = data_dir / "kivo.db-wal";
  const fs::path shm = data_dir / "kivo.db-shm";
  const fs::path pre_restore = data_dir / "kivo.db.pre-restore";
  std::error_code ignored;

  if (present(database)) {
    checkpoint_write_ahead_log(database, wal);
    std::error_code copy_error;
    fs::copy_file(database, pre_restore, fs::copy_options::overwrite_existing, copy_error);
    if (copy_error) return;
  }

  fs::remove(wal, ignored);
  fs::remove(shm, ignored);

  std::error_code rename_error;
  fs::rename(pending, database, rename_error);
  if (!rename_error) return;

  std::error_code copy_error;
  fs::copy_file(pending, database, fs::copy_options::overwrite_existing, copy_error);
  if (!copy_error) fs::remove(pending, ignored);
}

}  // namespace app
