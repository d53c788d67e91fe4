/*
 * Turns a log call into one line of text and hands it to four outputs, with one facility kept for
 * the process. log() filters the record, takes a shared reference to the live facility under
 * facility_mutex and passes the record to Facility::write, which formats it once and offers the
 * line to the outputs one after another. set_up() has to succeed first; until then log() finds no
 * facility and returns.
 */
#include "logging/logging.h"

#include <spdlog/common.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/sink.h>

#include <ctime>
#include <exception>
#include <mutex>

#include "logging/facility.h"
#include "logging/outputs.h"

namespace logging {

namespace {

spdlog::level::level_enum spdlog_level(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
  }
  return spdlog::level::info;
}

// True for the target itself or one with something after "::": "db::pool" (8 bytes, more than 4)
// matches, while "dbx" and the bare "db::" do not and are filtered like other targets.
bool is_sql_target(std::string_view target) {
  return target == kSqlTarget || (target.size() > kSqlTarget.size() + 2 && target.starts_with(kSqlTarget) &&
                                  target.substr(kSqlTarget.size(), 2) == "::");
}

std::tm calendar_time(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  if (localtime_r(&seconds, &parts) == nullptr) gmtime_r(&seconds, &parts);
  return parts;
}

std::mutex facility_mutex;
std::shared_ptr<Facility> live_facility;  // guarded by facility_mutex

// Hands out a copy of the pointer, so a line is written without holding facility_mutex, and a
// facility that set_up() replaces meanwhile lives until that write is done.
std::shared_ptr<Facility> current_facility() {
  std::lock_guard guard(facility_mutex);
  return live_facility;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

bool enabled(Level level, std::string_view target) {
  const Level floor = is_sql_target(target) ? Level::Warn : Level::Info;
  // Severity falls as the number rises: for "db" the floor is Warn (1), so Error (0) and Warn pass
  // and Info (2) does not.
  return static_cast<int>(level) <= static_cast<int>(floor);
}

std::string escape_control(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and compare below 0x20;
    // the cast keeps it out of the escapes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      escaped.push_back(c);
    } else if (c == '\n') {
      escaped.append("\\n");
    } else if (c == '\r') {
      escaped.append("\\r");
    } else if (c == '\t') {
      escaped.append("\\t");
    } else {
      escaped.append(fmt::format("\\x{:02x}", byte));
    }
  }
  return escaped;
}

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when) {
  const std::tm t = calendar_time(when);
  // tm counts years from 1900 and months from 0, so 125 and 0 print as 2025 and 01. The target is
  // escaped as well as the message.
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                     t.tm_hour, t.tm_min, t.tm_sec, level_name(level), escape_control(target), escape_control(message));
}

Settings application_settings(const std::filesystem::path& platform_log_dir, std::string_view product_name,
                              const std::filesystem::path& data_dir) {
  Settings settings;
  settings.platform_log_file = platform_log_dir / (std::string(product_name) + ".log");
  settings.data_log_file = data_dir / "logs" / "kivo.log";
  return settings;
}

util::Result<std::shared_ptr<Facility>> Facility::open(const Settings& settings) {
  auto platform_file = std::make_shared<SizeCappedFile>(settings.platform_log_file, settings.file_size_limit);
  auto prepared = platform_file->prepare();
  if (!prepared) return util::fail(prepared.error());
  auto data_file = std::make_shared<SizeCappedFile>(settings.data_log_file, settings.file_size_limit);
  prepared = data_file->prepare();
  if (!prepared) return util::fail(prepared.error());

  auto standard_output_lock = std::make_shared<std::mutex>();
  // make_shared cannot reach the private constructor.
  std::shared_ptr<Facility> facility(new Facility(settings.diagnostics));
  facility->outputs_ = {
      std::make_shared<StandardOutput>(settings.standard_output, standard_output_lock),
      std::move(platform_file),
      std::move(data_file),
      std::make_shared<StandardOutput>(settings.standard_output, standard_output_lock),
  };
  return facility;
}

void Facility::write(Level level, std::string_view target, std::string_view message,
                     std::chrono::system_clock::time_point when) const {
  if (!enabled(level, target)) return;
  const std::string line = format_line(level, target, message, when);
  // The record only views `line`, which therefore has to outlive the loop below.
  const spdlog::details::log_msg record(when, spdlog::source_loc{}, spdlog::string_view_t(target.data(), target.size()),
                                        spdlog_level(level), spdlog::string_view_t(line.data(), line.size()));
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    try {
      outputs_[i]->log(record);
    } catch (const std::exception& failure) {
      if (diagnostics_ != nullptr) {
        std::fputs(fmt::format("log output {} lost a line ({}): {}", i + 1, failure.what(), line).c_str(), diagnostics_);
      }
    }
  }
}

util::Status set_up(const Settings& settings) {
  auto facility = Facility::open(settings);
  if (!facility) return util::fail(facility.error());
  // The files are opened before the lock is taken, so logging threads do not wait for that, and a
  // failure returns before live_facility is touched.
  std::lock_guard guard(facility_mutex);
  live_facility = std::move(*facility);
  return util::ok();
}

void log(Level level, std::string_view target, std::string_view message) {
  // Tested here too, so a filtered record costs neither the lock nor a clock reading;
  // Facility::write repeats the test for its direct callers.
  if (!enabled(level, target)) return;
  const auto facility = current_facility();
  if (facility) facility->write(level, target, message, std::chrono::system_clock::now());
}

}  // namespace logging
