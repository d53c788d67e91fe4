#include "shell/plugins/updater/install.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "shell/plugins/updater/archive.h"
#include "shell/plugins/updater/os_error.h"

namespace shell::updater {

namespace fs = std::filesystem;

namespace {

class SystemFileMoves final : public FileMoves {
 public:
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    std::error_code error;
    fs::rename(from, to, error);
    return error;
  }
};

struct Move {
  fs::path from;
  fs::path to;
};

// Undoes `done` in reverse order; the text of the first undo that failed, empty when all worked.
std::string undo(const std::vector<Move>& done, FileMoves& moves) {
  std::string trouble;
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    if (auto error = moves.rename(it->to, it->from); error && trouble.empty()) {
      trouble = "; " + it->to.string() + " could not be put back: " + os_error_text(error);
    }
  }
  return trouble;
}

// A fresh folder "<parent>/.kivo-update-XXXXXX", readable by its owner alone.
util::Result<fs::path> make_work_folder(const fs::path& parent) {
  std::string pattern = (parent / ".kivo-update-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return util::fail("cannot prepare the update in " + parent.string() + ": " +
                      os_error_text(std::error_code(errno, std::system_category())));
  }
  return fs::path(pattern);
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

}  // namespace

FileMoves& system_file_moves() {
  static SystemFileMoves moves;
  return moves;
}

util::Status swap_in(const fs::path& staging, const fs::path& install, const fs::path& backup, FileMoves& moves) {
  std::error_code error;
  std::vector<fs::path> names;
  for (fs::directory_iterator it(staging, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename());
  }
  if (error) return util::fail("cannot read the unpacked update: " + os_error_text(error));
  std::sort(names.begin(), names.end());

  std::vector<Move> done;
  for (const auto& name : names) {
    fs::path installed = install / name;
    std::error_code lookup;
    if (fs::symlink_status(installed, lookup).type() != fs::file_type::not_found) {
      if (lookup) return util::fail("cannot read " + installed.string() + ": " + os_error_text(lookup) + undo(done, moves));
      Move aside{installed, backup / name};
      if (auto failed = moves.rename(aside.from, aside.to)) {
        return util::fail("cannot move " + installed.string() + " aside: " + os_error_text(failed) + undo(done, moves));
      }
      done.push_back(aside);
    }
    Move in{staging / name, installed};
    if (auto failed = moves.rename(in.from, in.to)) {
      return util::fail("cannot put " + installed.string() + " in place: " + os_error_text(failed) + undo(done, moves));
    }
    done.push_back(in);
  }
  return util::ok();
}

util::Status install_archive(std::span<const std::uint8_t> archive, const InstallPlan& plan) {
  FileMoves& moves = plan.moves ? *plan.moves : system_file_moves();
  auto work = make_work_folder(plan.install_dir);
  if (!work) return util::fail(work.error());
  const fs::path staging = *work / "staging";
  const fs::path backup = *work / "backup";

  auto outcome = [&]() -> util::Status {
    std::error_code error;
    fs::create_directory(staging, error);
    if (!error) fs::create_directory(backup, error);
    if (error) return util::fail("cannot prepare the update in " + work->string() + ": " + os_error_text(error));
    if (auto unpacked = extract_archive(archive, staging, plan.unpack_limit); !unpacked) return unpacked;
    if (auto found = check_executable(staging, plan.executable_name); !found) return found;
    return swap_in(staging, plan.install_dir, backup, moves);
  }();

  // After a success the work folder holds the old files, after a failure it holds nothing that the
  // installation needs, unless an undo failed: then the old files still in the backup are the only
  // copy and stay where they are.
  std::error_code ignored;
  if (!outcome.ok() && !fs::is_empty(backup, ignored) && !ignored) {
    return util::fail(outcome.error() + " (the old files are kept in " + backup.string() + ")");
  }
  fs::remove_all(*work, ignored);
  return outcome;
}

}  // namespace shell::updater
