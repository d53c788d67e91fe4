// The pieces of the start-up sequence that stand on their own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace app {

// A version as major.minor.patch: "2.0.6-beta.1+7" reads "2.0.6".
std::string version_triple(std::string_view version);

// The start-up line: "KIVO ZADUVA {version} açılıyor. Kurulum: kayıtsız (kayıtlı sürüm:
// kayıtsız). Veri klasörü: {data folder}", the folder shown with invalid UTF-8 as U+FFFD.
std::string startup_line(std::string_view version, const std::filesystem::path& data_dir);

// The warning logged when a restore went over a database SQLite could not copy: where its files
// were kept as they were.
std::string damaged_database_kept_line(const std::filesystem::path& kept);

// Removes the hidden files that profile saves, backups and restores of a run that ended midway
// left in `data_dir` and in the system's temporary folder; a file that a running instance is
// still writing stays. Runs at every start, before anything writes there.
void remove_abandoned_work_files(const std::filesystem::path& data_dir);

// The notice of a staged restore that a start put off because the copy of the database it replaces
// found no room; the first start with room swaps it.
std::string restore_waits_for_room_notice();

// What this start has to tell the user once the page is up, in the order it happened; the page
// reads it with "start_notices".
struct StartNotices {
  std::vector<std::string> texts;
};

// Runs once the window exists, before the page's first call is dispatched: records the data
// folder in the preferences, logs the start-up line and initialises the TLS library for the
// mobile access server. Never fails.
void on_ready(shell::App& app);

// Builds the generated configuration on a thread of its own with an 8 MiB stack, the main thread
// waiting. A thread that cannot be made, or a build that throws, ends the process.
shell::Config build_config_on_large_stack();

}  // namespace app
