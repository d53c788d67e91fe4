// Putting a verified update archive in place of the installed application, all or nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "util/result.h"

namespace shell::updater {

// The renames an install makes, behind a port so that a test can make one fail midway.
class FileMoves {
 public:
  virtual ~FileMoves() = default;
  // Renames `from` to `to` (same file system); the system's error, or none.
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
};

// The real file system's renames.
FileMoves& system_file_moves();

// Moves every top-level entry of `staging` into `install`, in name order. An entry of the same
// name already in `install` is first moved into `backup` (an existing, empty folder). When a move
// fails, every move made so far is undone in reverse order, so that `install` holds exactly its
// old files again, and the failure is returned ("(os error N)" form, plus the undo's own failure
// if one could not be undone).
util::Status swap_in(const std::filesystem::path& staging, const std::filesystem::path& install,
                     const std::filesystem::path& backup, FileMoves& moves);

struct InstallPlan {
  std::filesystem::path install_dir;  // the folder of the running executable
  std::string executable_name;        // must be a program at the archive's root
  std::uint64_t unpack_limit = 2ull << 30;
  FileMoves* moves = nullptr;         // null: the system's
};

// Installs a verified tar.gz `archive`: unpacks it into a work folder made inside
// `plan.install_dir` (so the swap is a rename on one file system), checks that it holds the
// executable, swaps its entries in (swap_in) and removes the work folder with the old files.
// On any failure the installation is left as it was and the work folder is removed; the message
// keeps the system's "(os error N)" form (a read-only installation reads "... Read-only file
// system (os error 30)").
util::Status install_archive(std::span<const std::uint8_t> archive, const InstallPlan& plan);

}  // namespace shell::updater
