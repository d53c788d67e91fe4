#include "app/restore_swap.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "db/db.h"
#include "store/store.h"

namespace app {

namespace {

namespace fs = std::filesystem;

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// A file that was never written holds nothing to keep; SQLite leaves one behind when a start
// ended before the database was first loaded.
bool holds_nothing(const fs::path& database, const fs::path& wal) {
  std::error_code error;
  if (fs::file_size(database, error) != 0 || error) return false;
  return !present(wal) || (fs::file_size(wal, error) == 0 && !error);
}

bool synced(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool create_empty(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  return ::close(fd) == 0;
}

// Copies the database through SQLite itself, which reads every committed page wherever it is —
// the main file or the write-ahead log — even while another process holds an older snapshot open
// and a checkpoint could not finish. The read-only connection never checkpoints and never deletes
// the log, so a copy that fails leaves the files as they were.
bool copy_through_sqlite(const fs::path& database, const fs::path& target) {
  try {
    auto connection = db::Connection::open(database, db::OpenMode::ReadOnly, db::Journal::Keep);
    auto vacuum = connection.prepare("VACUUM INTO ?1");
    vacuum.bind(1, target.string());
    vacuum.run();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Opening a database makes SQLite create the log's index, and the log itself when it is gone (the
// database was closed cleanly). After a failed copy what the copy made is taken away again, so
// the folder is left as it was found. Neither can hold a change of anyone else: a process with the
// database open in WAL mode always has both, and a log that has taken a change is left alone.
void remove_side_files_made_by_the_copy(const fs::path& wal, const fs::path& shm, bool wal_was_there,
                                        bool shm_was_there) {
  std::error_code error;
  if (!wal_was_there && fs::file_size(wal, error) == 0 && !error) fs::remove(wal, error);
  if (!shm_was_there) fs::remove(shm, error);
}

// Makes "kivo.db.pre-restore" from `database`. The copy is written beside it and takes that name
// only once it has passed the checks a backup must pass and reached the disk, because the side
// files are deleted right after: a copy that is not whole would then be all that is left.
bool keep_pre_restore_copy(const fs::path& database, const fs::path& wal, const fs::path& shm,
                           const fs::path& pre_restore) {
  fs::path partial = pre_restore;
  partial += ".partial";
  std::error_code error;
  // A copy left half-made by a start that was cut off goes first. VACUUM INTO takes an empty
  // file; making it here finds a place that takes no new file before the database is opened.
  fs::remove(partial, error);
  if (!create_empty(partial)) return false;
  const bool wal_was_there = present(wal);
  const bool shm_was_there = present(shm);
  bool kept = copy_through_sqlite(database, partial) && store::check_shop_database(partial).ok() &&
              synced(partial, O_RDONLY);
  if (kept) {
    fs::rename(partial, pre_restore, error);
    kept = !error && synced(pre_restore.parent_path(), O_RDONLY | O_DIRECTORY);
  }
  if (!kept) {
    store::remove_database_files(partial);
    remove_side_files_made_by_the_copy(wal, shm, wal_was_there, shm_was_there);
  }
  return kept;
}

}  // namespace

void swap_pending_restore(const fs::path& data_dir) {
  const fs::path pending = data_dir / store::kPendingRestoreName;
  if (!present(pending)) return;

  const fs::path database = data_dir / "kivo.db";
  const fs::path wal = data_dir / "kivo.db-wal";
  const fs::path shm = data_dir / "kivo.db-shm";
  const fs::path pre_restore = data_dir / "kivo.db.pre-restore";
  std::error_code ignored;

  if (present(database) && !holds_nothing(database, wal) && !keep_pre_restore_copy(database, wal, shm, pre_restore)) {
    return;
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
