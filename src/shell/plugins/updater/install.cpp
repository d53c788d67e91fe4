#include "shell/plugins/updater/install.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "shell/plugins/updater/archive.h"
#include "shell/plugins/updater/os_error.h"

namespace shell::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWorkPrefix = ".kivo-update-";
// The work folder's parts: what is being unpacked, the same once it is whole and synced (the
// mark that the swap may begin), the old files kept, and the whole new tree once it is done with.
constexpr const char* kUnpacked = "unpacked";
constexpr const char* kStaging = "staging";
constexpr const char* kKept = "backup";
constexpr const char* kSpent = "spent";

InstallStepHook& step_hook() {
  static InstallStepHook hook;
  return hook;
}

std::error_code before(InstallStep step, const fs::path& path, const fs::path& to = {}) {
  if (const auto& hook = step_hook()) return hook(step, path, to);
  return {};
}

std::error_code last_error() { return {errno, std::system_category()}; }

std::error_code rename_path(const fs::path& from, const fs::path& to) {
  if (auto refused = before(InstallStep::Rename, from, to)) return refused;
  std::error_code error;
  fs::rename(from, to, error);
  return error;
}

std::error_code sync_path(const fs::path& path, bool folder) {
  if (auto refused = before(folder ? InstallStep::SyncFolder : InstallStep::SyncFile, path)) return refused;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return last_error();
  std::error_code error;
  if (::fsync(fd) != 0) error = last_error();
  ::close(fd);
  return error;
}

std::error_code sync_folder(const fs::path& folder) { return sync_path(folder, true); }

// A second name for the installed `path` (a link stays a link) inside the work folder.
std::error_code keep(const fs::path& path, const fs::path& kept) {
  std::error_code error;
  fs::create_directories(kept.parent_path(), error);
  if (error) return error;
  if (auto refused = before(InstallStep::Keep, path, kept)) return refused;
  if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), 0) != 0) return last_error();
  return {};
}

bool present(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// The work folder, open and locked for as long as this process works in it: a start of another
// instance leaves a locked work folder alone.
class WorkFolder {
 public:
  WorkFolder(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  WorkFolder(WorkFolder&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  WorkFolder& operator=(WorkFolder&&) = delete;
  ~WorkFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  const fs::path& path() const { return path_; }

  // Renames what is left of the new files out of the mark's way, then removes everything: a
  // process ended during the removal leaves no ready mark over a part of the files.
  util::Status remove() {
    std::error_code error;
    if (present(path_ / kStaging)) {
      if (auto failed = rename_path(path_ / kStaging, path_ / kSpent)) {
        return util::fail("cannot clear " + path_.string() + ": " + os_error_text(failed));
      }
    }
    if (auto refused = before(InstallStep::Remove, path_)) return util::fail(os_error_text(refused));
    fs::remove_all(path_, error);
    if (error) return util::fail("cannot clear " + path_.string() + ": " + os_error_text(error));
    return util::ok();
  }

 private:
  fs::path path_;
  int fd_;
};

// Locks `path` for this process; nothing when another process holds it.
std::optional<WorkFolder> lock_work_folder(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return WorkFolder(path, fd);
}

// A fresh folder "<parent>/.kivo-update-XXXXXX", readable by its owner alone.
util::Result<WorkFolder> make_work_folder(const fs::path& parent) {
  std::string pattern = (parent / (std::string(kWorkPrefix) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return util::fail("cannot prepare the update in " + parent.string() + ": " + os_error_text(last_error()));
  }
  auto locked = lock_work_folder(pattern);
  if (!locked) {
    std::error_code ignored;
    fs::remove(pattern, ignored);
    return util::fail("cannot prepare the update in " + parent.string() + ": " + os_error_text(last_error()));
  }
  return std::move(*locked);
}

util::Status check_executable(const fs::path& staging, const std::string& name) {
  std::error_code error;
  auto status = fs::symlink_status(staging / name, error);
  if (error || status.type() != fs::file_type::regular) {
    return util::fail("the update archive holds no program " + name + " at its root");
  }
  if ((status.permissions() & fs::perms::owner_exec) == fs::perms::none) {
    return util::fail("the update archive's " + name + " is not executable");
  }
  return util::ok();
}

// The entries of `staging` that move into `install`, relative: a folder the installation lacks as
// one entry, the files of one it has each on their own. A folder where the installation has a
// file, or the other way round, cannot be swapped in one step and refuses the whole update.
util::Status collect_moves(const fs::path& staging, const fs::path& install, const fs::path& relative,
                           std::vector<fs::path>& moves) {
  std::error_code error;
  for (fs::directory_iterator it(staging / relative, error), end; !error && it != end; it.increment(error)) {
    const fs::path entry = relative / it->path().filename();
    const bool new_folder = it->symlink_status(error).type() == fs::file_type::directory;
    if (error) break;
    const auto installed = fs::symlink_status(install / entry, error).type();
    error.clear();
    if (installed == fs::file_type::not_found) {
      moves.push_back(entry);
    } else if (new_folder && installed == fs::file_type::directory) {
      if (auto inner = collect_moves(staging, install, entry, moves); !inner) return inner;
    } else if (new_folder || installed == fs::file_type::directory) {
      return util::fail("the update's " + entry.string() + " cannot take the place of the installed " +
                        (new_folder ? "file" : "folder"));
    } else {
      moves.push_back(entry);
    }
  }
  if (error) return util::fail("cannot read the unpacked update: " + os_error_text(error));
  return util::ok();
}

// The executable first, so that from the first rename on the program that starts is the new one
// and finishes the rest; the version file last.
util::Result<std::vector<fs::path>> planned_moves(const fs::path& staging, const fs::path& install,
                                                  const std::string& executable) {
  std::vector<fs::path> moves;
  if (auto collected = collect_moves(staging, install, {}, moves); !collected) return util::fail(collected.error());
  auto rank = [&](const fs::path& entry) { return entry == executable ? 0 : entry == kVersionFile ? 2 : 1; };
  std::sort(moves.begin(), moves.end(),
            [&](const fs::path& a, const fs::path& b) { return std::pair(rank(a), a) < std::pair(rank(b), b); });
  return moves;
}

// Syncs every file and folder under `root`, the root last.
std::error_code sync_tree(const fs::path& root) {
  std::error_code error;
  std::vector<fs::path> folders;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const auto type = it->symlink_status(error).type();
    if (error) break;
    if (type == fs::file_type::directory) folders.push_back(it->path());
    if (type == fs::file_type::regular) {
      if (auto failed = sync_path(it->path(), false)) return failed;
    }
  }
  if (error) return error;
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    if (auto failed = sync_folder(*folder)) return failed;
  }
  return sync_folder(root);
}

struct Done {
  fs::path entry;
  bool kept;  // an old file was there and is kept in the work folder
};

// Puts back what `done` replaced, the executable (moved first) last, so that a process ended
// midway still leaves the new executable, and a later start that finishes the install finds
// every new file that was taken out again back in the staging folder. Stops at the first file that
// cannot be put back, whose text it answers (empty when all worked): the new executable then
// stays, and the next start finishes the new installation rather than leave a part of each.
std::string undo(const std::vector<Done>& done, const fs::path& work, const fs::path& install) {
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    const fs::path target = install / it->entry;
    const fs::path staged = work / kStaging / it->entry;
    std::error_code error;
    if (it->kept) {
      // A second name for the new file keeps it for a redo; the old file then takes its name back.
      if (!present(staged)) error = keep(target, staged);
      if (!error) error = rename_path(work / kKept / it->entry, target);
    } else {
      error = rename_path(target, staged);
    }
    if (!error) error = sync_folder(target.parent_path());
    if (error) return "; " + target.string() + " could not be put back: " + os_error_text(error);
  }
  return {};
}

// Renames every staged entry that is still in the staging folder over its installed one, keeping
// the old file first. Taken up again after an ending midway it goes on where it stopped: what
// moved already is no longer staged.
util::Status swap_in(const fs::path& work, const fs::path& install, const std::string& executable) {
  const fs::path staging = work / kStaging;
  auto moves = planned_moves(staging, install, executable);
  if (!moves) return util::fail(moves.error());
  std::vector<Done> done;
  for (const auto& entry : *moves) {
    const fs::path staged = staging / entry;
    const fs::path target = install / entry;
    const fs::path kept = work / kKept / entry;
    if (!present(staged)) continue;
    Done step{entry, present(kept)};
    if (!step.kept && present(target)) {
      if (auto failed = keep(target, kept)) {
        return util::fail("cannot keep " + target.string() + ": " + os_error_text(failed) + undo(done, work, install));
      }
      step.kept = true;
    }
    if (auto failed = rename_path(staged, target)) {
      return util::fail("cannot put " + target.string() + " in place: " + os_error_text(failed) +
                        undo(done, work, install));
    }
    done.push_back(step);
    if (auto failed = sync_folder(target.parent_path())) {
      return util::fail("cannot put " + target.string() + " in place: " + os_error_text(failed) +
                        undo(done, work, install));
    }
  }
  return util::ok();
}

// Takes the work folder away after a swap; one whose undo failed stays, as it holds the only copy
// of an old file.
util::Status close_work_folder(WorkFolder& work, util::Status outcome) {
  if (!outcome.ok() && outcome.error().find(" could not be put back: ") != std::string::npos) {
    return util::fail(outcome.error() + " (the old files are kept in " + (work.path() / kKept).string() + ")");
  }
  // Once the new files are in place a folder that cannot be cleared changes nothing of the
  // installation; the next start clears it.
  (void)work.remove();
  return outcome;
}

// Whether the installation has changed: its executable, always the first to move, left the
// staging folder. An undo cut short between giving the new executable back its staged name and
// putting the old one in place leaves both names on the new file; that is the new installation
// still, and is finished.
bool swap_begun(const fs::path& work, const fs::path& install, const std::string& executable) {
  const fs::path staging = work / kStaging;
  std::error_code error;
  if (!fs::is_directory(staging, error)) return false;
  const fs::path staged = staging / executable;
  if (!present(staged)) return true;
  return fs::equivalent(staged, install / executable, error) && !error;
}

}  // namespace

void set_install_step_hook(InstallStepHook hook) { step_hook() = std::move(hook); }

util::Status install_archive(std::span<const std::uint8_t> archive, const InstallPlan& plan) {
  auto work = make_work_folder(plan.install_dir);
  if (!work) return util::fail(work.error());
  const fs::path unpacked = work->path() / kUnpacked;

  auto prepared = [&]() -> util::Status {
    std::error_code error;
    fs::create_directory(unpacked, error);
    if (error) return util::fail("cannot prepare the update in " + work->path().string() + ": " + os_error_text(error));
    if (auto done = extract_archive(archive, unpacked, plan.unpack_limit); !done) return done;
    if (auto found = check_executable(unpacked, plan.executable_name); !found) return found;
    if (auto moves = planned_moves(unpacked, plan.install_dir, plan.executable_name); !moves) {
      return util::fail(moves.error());
    }
    // Every new byte is on the disk before the mark that lets a later start finish the swap.
    if (auto failed = sync_tree(unpacked)) return util::fail("cannot prepare the update: " + os_error_text(failed));
    if (auto failed = rename_path(unpacked, work->path() / kStaging)) {
      return util::fail("cannot prepare the update: " + os_error_text(failed));
    }
    if (auto failed = sync_folder(work->path())) return util::fail("cannot prepare the update: " + os_error_text(failed));
    return util::ok();
  }();
  if (!prepared) {
    (void)work->remove();  // what it holds is of no use; a later start clears what stays
    return prepared;
  }
  return close_work_folder(*work, swap_in(work->path(), plan.install_dir, plan.executable_name));
}

util::Status finish_cut_short_installs(const fs::path& install_dir, const std::string& executable_name) {
  std::error_code error;
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(install_dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code type_error;
    if (name.starts_with(kWorkPrefix) && it->symlink_status(type_error).type() == fs::file_type::directory) {
      folders.push_back(it->path());
    }
  }
  if (error) return util::fail("cannot read " + install_dir.string() + ": " + os_error_text(error));

  util::Status first = util::ok();
  for (const auto& folder : folders) {
    auto work = lock_work_folder(folder);
    if (!work) continue;
    if (swap_begun(folder, install_dir, executable_name)) {
      // A finish that fails puts back only what it moved itself: the work folder stays with the
      // new files, for the next start to try again.
      if (auto outcome = swap_in(folder, install_dir, executable_name); !outcome) {
        if (first) first = outcome;
        continue;
      }
    }
    if (auto cleared = work->remove(); !cleared && first) first = cleared;
  }
  return first;
}

}  // namespace shell::updater
