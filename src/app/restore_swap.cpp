#include "app/restore_swap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "db/db.h"
#include "shopdb/shopdb.h"
#include "store/store.h"

namespace app {

namespace {

namespace fs = std::filesystem;

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

SwapStepHook& step_hook() {
  static SwapStepHook hook;
  return hook;
}

void before(SwapStep step, const fs::path& path, const fs::path& to = {}) {
  if (const auto& hook = step_hook()) hook(step, path, to);
}

bool rename_file(const fs::path& from, const fs::path& to) {
  before(SwapStep::Rename, from, to);
  std::error_code error;
  fs::rename(from, to, error);
  return !error;
}

// True when nothing stands under `path` any more (nothing stood there, or it was deleted).
bool remove_file(const fs::path& path) {
  std::error_code status_error;
  if (!fs::exists(fs::symlink_status(path, status_error))) return true;
  before(SwapStep::Remove, path);
  std::error_code error;
  fs::remove(path, error);
  return !error;
}

// A file that was never written holds nothing to keep; SQLite leaves one behind when a start
// ended before the database was first loaded.
bool holds_nothing(const fs::path& database, const fs::path& wal) {
  std::error_code error;
  if (fs::file_size(database, error) != 0 || error) return false;
  return !present(wal) || (fs::file_size(wal, error) == 0 && !error);
}

bool fsync_of(int fd, SwapStep step, const fs::path& path) {
  before(step, path);
  return ::fsync(fd) == 0;
}

bool synced(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync_of(fd, (flags & O_DIRECTORY) != 0 ? SwapStep::SyncFolder : SwapStep::SyncFile, path);
  return ::close(fd) == 0 && ok;
}

// A rename or a deletion reaches the disk in its order with the others only once its folder is
// synced.
bool sync_folder(const fs::path& dir) { return synced(dir, O_RDONLY | O_DIRECTORY); }

bool create_empty(const fs::path& path) {
  before(SwapStep::CreateFile, path);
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
void remove_side_files_made_by_the_copy(const fs::path& wal, const fs::path& shm, bool wal_was_there, bool shm_was_there) {
  std::error_code error;
  if (!wal_was_there && fs::file_size(wal, error) == 0 && !error) fs::remove(wal, error);
  if (!shm_was_there) fs::remove(shm, error);
}

enum class PreRestore { Kept, NoPlace, Unreadable };

// Makes "kivo.db.pre-restore" from `database`. The copy is written beside it and takes that name
// only once it has passed the checks a backup must pass and reached the disk, because the old
// database is deleted right after: a copy that is not whole would then be all that is left.
PreRestore keep_pre_restore_copy(const fs::path& database, const fs::path& wal, const fs::path& shm,
                                 const fs::path& pre_restore) {
  fs::path partial = pre_restore;
  partial += ".partial";
  // A copy left half-made by a start that was cut off goes first. VACUUM INTO takes an empty
  // file; making it here finds a place that takes no new file before the database is opened.
  remove_file(partial);
  if (!create_empty(partial)) return PreRestore::NoPlace;
  const bool wal_was_there = present(wal);
  const bool shm_was_there = present(shm);
  before(SwapStep::WriteFile, partial);
  PreRestore outcome = copy_through_sqlite(database, partial) && store::check_shop_database(partial).ok()
                           ? PreRestore::Kept
                           : PreRestore::Unreadable;
  if (outcome == PreRestore::Kept && !synced(partial, O_RDONLY)) outcome = PreRestore::NoPlace;
  if (outcome == PreRestore::Kept) {
    if (!rename_file(partial, pre_restore) || !sync_folder(pre_restore.parent_path())) outcome = PreRestore::NoPlace;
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
  before(SwapStep::CreateFile, to);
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
    before(SwapStep::WriteFile, to);
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) ok = false;
      else done += put;
    }
    if (!ok) break;
  }
  ok = ok && fsync_of(out, SwapStep::SyncFile, to);
  ok = (::close(out) == 0) && ok;
  ::close(in);
  std::error_code ignored;
  if (!ok) fs::remove(to, ignored);
  return ok;
}

using shopdb::kDamagedPrefix;
constexpr std::string_view kPartialSuffix = ".partial";

// "kivo.db.damaged-20261216-183000" in `data_dir`, with "-2", "-3"… added when a start in the
// same second already used the name.
fs::path damaged_name(const fs::path& data_dir) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = std::string(kDamagedPrefix) + stamp;
  fs::path name = data_dir / base;
  for (int n = 2; present(name) || present(fs::path(name) += "-wal") || present(fs::path(name) += "-shm"); ++n) {
    name = data_dir / (base + "-" + std::to_string(n));
  }
  return name;
}

// The kept database a "-wal" or "-shm" of a raw copy belongs to, or nothing for its main file.
std::optional<std::string> main_of_side_file(std::string_view name) {
  for (std::string_view side : {"-wal", "-shm"}) {
    if (name.ends_with(side)) return std::string(name.substr(0, name.size() - side.size()));
  }
  return std::nullopt;
}

// Takes away what a raw copy cut short left in `data_dir`, so that under a kept name there is only
// ever a whole copy. A side file's ".partial" beside a main file already in place comes from a copy
// that renamed its main file first: every file of it was synced before any was renamed, so it is
// whole and finishes its rename instead.
void tidy_cut_short_raw_copies(const fs::path& data_dir) {
  std::error_code error;
  fs::directory_iterator entries(data_dir, error);
  if (error) return;
  std::vector<std::string> partials;
  std::vector<std::string> side_files;
  for (const auto& entry : entries) {
    std::string name = entry.path().filename().string();
    if (name.rfind(kDamagedPrefix, 0) != 0) continue;
    if (name.ends_with(kPartialSuffix)) partials.push_back(std::move(name));
    else if (main_of_side_file(name)) side_files.push_back(std::move(name));
  }
  bool changed = false;
  for (const auto& partial : partials) {
    const std::string name = partial.substr(0, partial.size() - kPartialSuffix.size());
    const auto main = main_of_side_file(name);
    if (main && present(data_dir / *main) && !present(data_dir / name)) {
      rename_file(data_dir / partial, data_dir / name);
    } else {
      remove_file(data_dir / partial);
    }
    changed = true;
  }
  for (const auto& side : side_files) {
    if (present(data_dir / *main_of_side_file(side))) continue;
    remove_file(data_dir / side);
    changed = true;
  }
  if (changed) sync_folder(data_dir);
}

// Keeps the database's files as they are under a new name. Each is written beside its place and
// renamed there only once every one of them is whole on disk, the main file last; when any cannot
// be written, all that was made is taken away and nothing is kept.
std::optional<fs::path> keep_raw_files(const fs::path& data_dir, const fs::path& database, const fs::path& wal,
                                       const fs::path& shm) {
  const fs::path kept = damaged_name(data_dir);
  struct Copy {
    fs::path from, partial, to;
  };
  // The side files first: renamed in this order, they all stand in place before the main file.
  std::vector<Copy> copies;
  for (const auto& [from, suffix] : {std::pair{wal, "-wal"}, {shm, "-shm"}, {database, ""}}) {
    if (from != database && !present(from)) continue;
    fs::path to = kept;
    to += suffix;
    fs::path partial = to;
    partial += kPartialSuffix;
    copies.push_back({from, partial, to});
  }
  std::error_code ignored;
  // The main file first, so that a start cut short here leaves no kept name without its side
  // files, only side files the next start takes away.
  auto take_away = [&] {
    for (auto copy = copies.rbegin(); copy != copies.rend(); ++copy) {
      fs::remove(copy->to, ignored);
      fs::remove(copy->partial, ignored);
    }
  };
  for (const auto& copy : copies) {
    remove_file(copy.partial);
    if (!copy_bytes(copy.from, copy.partial)) {
      take_away();
      return std::nullopt;
    }
  }
  for (const auto& copy : copies) {
    // The main file takes its name only once the names of its side files are on the disk.
    if (copy.from == database && !sync_folder(data_dir)) {
      take_away();
      return std::nullopt;
    }
    if (!rename_file(copy.partial, copy.to)) {
      take_away();
      return std::nullopt;
    }
  }
  if (!sync_folder(data_dir)) {
    take_away();
    return std::nullopt;
  }
  return kept;
}

}  // namespace

void set_swap_step_hook(SwapStepHook hook) { step_hook() = std::move(hook); }

SwapOutcome swap_pending_restore(const fs::path& data_dir) {
  tidy_cut_short_raw_copies(data_dir);
  const fs::path pending = data_dir / shopdb::kPendingRestoreName;
  if (!present(pending)) return {};

  const fs::path database = data_dir / shopdb::kFileName;
  const fs::path wal = data_dir / shopdb::kWalFileName;
  const fs::path shm = data_dir / shopdb::kShmFileName;
  const fs::path pre_restore = data_dir / shopdb::kPreRestoreName;

  SwapOutcome outcome;
  if (present(database) && !holds_nothing(database, wal)) {
    switch (keep_pre_restore_copy(database, wal, shm, pre_restore)) {
      case PreRestore::Kept: break;
      case PreRestore::NoPlace: return {.waits_for_room = true};
      case PreRestore::Unreadable:
        outcome.damaged_kept = keep_raw_files(data_dir, database, wal, shm);
        if (!outcome.damaged_kept) return {.waits_for_room = true};
        break;
    }
  }

  // The main file goes before its log. A start cut short after this finds no database beside the
  // staged file and keeps nothing again; had the log gone first, it would find the main file
  // alone and copy that, short of the log's commits, over the whole copy kept above.
  if (!remove_file(database)) return {};
  sync_folder(data_dir);
  // The restored database must never stand beside the old one's log, which SQLite would replay
  // into it.
  remove_file(wal);
  remove_file(shm);
  sync_folder(data_dir);

  if (rename_file(pending, database)) {
    sync_folder(data_dir);
    return outcome;
  }
  std::error_code copy_error;
  fs::copy_file(pending, database, fs::copy_options::overwrite_existing, copy_error);
  if (!copy_error) remove_file(pending);
  sync_folder(data_dir);
  return outcome;
}

}  // namespace app
