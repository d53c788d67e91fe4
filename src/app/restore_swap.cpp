#include "app/restore_swap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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

enum class PreRestore { Kept, NoPlace, Unreadable };

// Makes "kivo.db.pre-restore" from `database`. The copy is written beside it and takes that name
// only once it has passed the checks a backup must pass and reached the disk, because the side
// files are deleted right after: a copy that is not whole would then be all that is left.
PreRestore keep_pre_restore_copy(const fs::path& database, const fs::path& wal, const fs::path& shm,
                                 const fs::path& pre_restore) {
  fs::path partial = pre_restore;
  partial += ".partial";
  std::error_code error;
  // A copy left half-made by a start that was cut off goes first. VACUUM INTO takes an empty
  // file; making it here finds a place that takes no new file before the database is opened.
  fs::remove(partial, error);
  if (!create_empty(partial)) return PreRestore::NoPlace;
  const bool wal_was_there = present(wal);
  const bool shm_was_there = present(shm);
  PreRestore outcome = copy_through_sqlite(database, partial) && store::check_shop_database(partial).ok()
                           ? PreRestore::Kept
                           : PreRestore::Unreadable;
  if (outcome == PreRestore::Kept && !synced(partial, O_RDONLY)) outcome = PreRestore::NoPlace;
  if (outcome == PreRestore::Kept) {
    fs::rename(partial, pre_restore, error);
    if (error || !synced(pre_restore.parent_path(), O_RDONLY | O_DIRECTORY)) outcome = PreRestore::NoPlace;
  }
  if (outcome != PreRestore::Kept) {
    store::remove_database_files(partial);
    remove_side_files_made_by_the_copy(wal, shm, wal_was_there, shm_was_there);
  }
  return outcome;
}

// Copies `from` to the new file `to` byte for byte and syncs it. False on any failure (a full
// disk among them), with whatever was written of `to` taken away again.
bool copy_bytes(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) ok = false;
      else done += put;
    }
    if (!ok) break;
  }
  ok = ok && ::fsync(out) == 0;
  ok = (::close(out) == 0) && ok;
  ::close(in);
  std::error_code ignored;
  if (!ok) fs::remove(to, ignored);
  return ok;
}

// "kivo.db.damaged-20261216-183000" in `data_dir`, with "-2", "-3"… added when a start in the
// same second already used the name.
fs::path damaged_name(const fs::path& data_dir) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = std::string("kivo.db.damaged-") + stamp;
  fs::path name = data_dir / base;
  for (int n = 2; present(name) || present(fs::path(name) += "-wal") || present(fs::path(name) += "-shm"); ++n) {
    name = data_dir / (base + "-" + std::to_string(n));
  }
  return name;
}

// Keeps the database's files as they are under a new name. Each is written beside its place and
// renamed there only once every one of them is whole on disk; when any cannot be written, all
// that was made is taken away and nothing is kept.
std::optional<fs::path> keep_raw_files(const fs::path& data_dir, const fs::path& database, const fs::path& wal,
                                       const fs::path& shm) {
  const fs::path kept = damaged_name(data_dir);
  struct Copy {
    fs::path from, partial, to;
  };
  std::vector<Copy> copies;
  for (const auto& [from, suffix] : {std::pair{database, ""}, {wal, "-wal"}, {shm, "-shm"}}) {
    if (from != database && !present(from)) continue;
    fs::path to = kept;
    to += suffix;
    fs::path partial = to;
    partial += ".partial";
    copies.push_back({from, partial, to});
  }
  std::error_code ignored;
  auto take_away = [&] {
    for (const auto& copy : copies) {
      fs::remove(copy.partial, ignored);
      fs::remove(copy.to, ignored);
    }
  };
  for (const auto& copy : copies) {
    fs::remove(copy.partial, ignored);
    if (!copy_bytes(copy.from, copy.partial)) {
      take_away();
      return std::nullopt;
    }
  }
  for (const auto& copy : copies) {
    std::error_code error;
    fs::rename(copy.partial, copy.to, error);
    if (error) {
      take_away();
      return std::nullopt;
    }
  }
  if (!synced(data_dir, O_RDONLY | O_DIRECTORY)) {
    take_away();
    return std::nullopt;
  }
  return kept;
}

}  // namespace

std::optional<fs::path> swap_pending_restore(const fs::path& data_dir) {
  const fs::path pending = data_dir / store::kPendingRestoreName;
  if (!present(pending)) return std::nullopt;

  const fs::path database = data_dir / "kivo.db";
  const fs::path wal = data_dir / "kivo.db-wal";
  const fs::path shm = data_dir / "kivo.db-shm";
  const fs::path pre_restore = data_dir / "kivo.db.pre-restore";
  std::error_code ignored;

  std::optional<fs::path> kept_damaged;
  if (present(database) && !holds_nothing(database, wal)) {
    switch (keep_pre_restore_copy(database, wal, shm, pre_restore)) {
      case PreRestore::Kept:
        break;
      case PreRestore::NoPlace:
        return std::nullopt;
      case PreRestore::Unreadable:
        kept_damaged = keep_raw_files(data_dir, database, wal, shm);
        if (!kept_damaged) return std::nullopt;
        break;
    }
  }

  fs::remove(wal, ignored);
  fs::remove(shm, ignored);

  std::error_code rename_error;
  fs::rename(pending, database, rename_error);
  if (!rename_error) return kept_damaged;

  std::error_code copy_error;
  fs::copy_file(pending, database, fs::copy_options::overwrite_existing, copy_error);
  if (!copy_error) fs::remove(pending, ignored);
  return kept_damaged;
}

}  // namespace app
