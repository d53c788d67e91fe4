// Putting a verified update archive in place of the installed application, so that the
// installation folder holds a program that starts whenever the process ends, and the next start
// finishes what a cut-short install began.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>

#include "util/result.h"

namespace shell::updater {

// The file the release names its version in. It takes its place after every other file, so a
// new version file stands only beside a whole new installation.
inline constexpr std::string_view kVersionFile = "SURUM";

struct InstallPlan {
  std::filesystem::path install_dir;  // the folder of the running executable
  std::string executable_name;        // must be a program at the archive's root
  std::uint64_t unpack_limit = 2ull << 30;
};

// Installs a verified tar.gz `archive`. It is unpacked into a work folder
// ".kivo-update-XXXXXX" made inside `plan.install_dir` (so that every move is a rename on one file
// system), checked to hold the executable, and every file of it is synced. Then the work folder
// is marked ready and each new file is renamed over the old one in one step, the executable
// first and the version file last, the folder synced after each. A file of the same name is kept
// as a hard link in the work folder until the end, so that a rename that fails midway puts every
// old file back. A folder the installation does not have yet moves in whole; one it has takes
// the new files one by one. Files of the installation that the archive does not hold stay.
//
// At every moment the executable's name holds a whole program, old or new. A process that ends
// before the executable was replaced leaves the old installation and a work folder that the next
// start removes; one that ends later leaves the new executable, whose start finishes the install
// (finish_cut_short_installs).
//
// On any failure the installation is left as it was and the work folder is removed; the message
// keeps the system's "(os error N)" form (a read-only installation reads "... Read-only file
// system (os error 30)"). When an old file cannot be put back, the work folder stays and the
// message names where the old files are kept.
util::Status install_archive(std::span<const std::uint8_t> archive, const InstallPlan& plan);

// Run at start: finds the work folders of installs in `install_dir` that a process ended before
// they were done. One marked ready whose executable has already moved into place is finished
// (and undone only when a rename fails); any other is only taken away, since nothing of the
// installation changed yet. A work folder that another running process still works in is left
// alone. Answers the first failure, after every folder was tried.
util::Status finish_cut_short_installs(const std::filesystem::path& install_dir, const std::string& executable_name);

// The file-system steps of an install, for tests that make one fail or end the program at one.
enum class InstallStep {
  SyncFile,    // the unpacked file `path` onto the disk
  SyncFolder,  // the names in the folder `path` onto the disk
  Keep,        // the installed `path` kept as the hard link `to` in the work folder
  Rename,      // `path` takes the name `to`
  Remove,      // the work folder `path`, with everything in it
};

// Test seam: called just before each step with the paths it concerns (`to` is empty but for a
// rename or a keep). An error it answers is what the step then fails with, without being taken;
// no error lets it be taken. An empty hook (the default) watches nothing.
using InstallStepHook =
    std::function<std::error_code(InstallStep step, const std::filesystem::path& path, const std::filesystem::path& to)>;
void set_install_step_hook(InstallStepHook hook);

}  // namespace shell::updater
