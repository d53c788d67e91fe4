// The process-wide log facility. Any thread may log; each line goes to four outputs in order:
// standard output, the platform log file (HOME/Library/Logs/<identifier>/KIVO ZADUVA.log), the data
// folder's logs/kivo.log, and standard output again. Until set_up() has run, records are dropped.
//
// A line reads "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message\n" in local time (UTC when the local
// offset is unknown). Control characters in the message are escaped, so text a user typed can
// never forge or split a line.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.h"

namespace logging {

// From the most to the least severe.
enum class Level { Error, Warn, Info, Debug, Trace };

// The system's own targets.
inline constexpr std::string_view kAppTarget = "app_lib";               // start-up
inline constexpr std::string_view kServerTarget = "app_lib::server";    // the mobile access server
inline constexpr std::string_view kApiTarget = "app_lib::server::api";  // its JSON API
inline constexpr std::string_view kTlsTarget = "app_lib::server::tls";  // its certificate and TLS
// The SQL access layer (src/db and the SQL plug-in) logs under "db" and targets below it
// ("db::pool"); they pass from WARN up, every other target from INFO up.
inline constexpr std::string_view kSqlTarget = "db";
// Lines the web page adds through the log plug-in.
inline constexpr std::string_view kWebviewTarget = "webview";

// A log file that reaches this size is deleted and started afresh; there are no older copies.
inline constexpr std::uintmax_t kFileSizeLimit = 5'242'880;

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// The level filter: DEBUG and TRACE never pass; the SQL layer's targets pass from WARN up and
// every other target from INFO up.
bool enabled(Level level, std::string_view target);

// Control characters (U+0000-U+001F, U+007F) become \n, \r, \t or \xNN; every other byte stays.
std::string escape_control(std::string_view text);

// The line of one record, ending in a line feed; `message` is escaped here.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when);

// Where the four outputs write.
struct Settings {
  std::filesystem::path platform_log_file;  // output 2
  std::filesystem::path data_log_file;      // output 3
  std::uintmax_t file_size_limit = kFileSizeLimit;
  std::FILE* standard_output = stdout;  // outputs 1 and 4
  std::FILE* diagnostics = stderr;      // where a failed write is reported
};

// The outputs of the running application: "<product name>.log" in the shell's log folder, and
// "kivo.log" in the data folder's "logs".
Settings application_settings(const std::filesystem::path& platform_log_dir, std::string_view product_name,
                              const std::filesystem::path& data_dir);

// Prepares both log files (creating their folders as needed, rotating a file already at the
// limit) and makes the facility live for the rest of the process. Fails with the file-system error
// of the first folder or file it cannot prepare; the facility then stays as it was.
util::Status set_up(const Settings& settings);

// Logs one record; returns once the line is on all four outputs. Never fails: an output that
// cannot take the line loses it and says so on standard error.
void log(Level level, std::string_view target, std::string_view message);

// fmt-style helpers: the message is formatted only when the record passes the filter.
template <class... Args>
void write(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level, target)) return;
  log(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Debug, target, format, std::forward<Args>(args)...);
}

}  // namespace logging
