// The log facility's outputs, usable on their own (tests build one over their own files). The
// process-wide facility of logging.h is one Facility made by set_up().
#pragma once

#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "logging/logging.h"
#include "util/result.h"

namespace spdlog::sinks {
class sink;
}

namespace logging {

class Facility {
 public:
  // Prepares the two log files in output order (platform file, then data folder file): creates a
  // missing folder with its parents, opens the file for appending, and deletes and restarts a file
  // that is already at the size limit. Fails with the first file-system error.
  static util::Result<std::shared_ptr<Facility>> open(const Settings& settings);

  // Filters, formats once, and writes the line to the four outputs in order. An output that fails
  // loses the line and reports it on the diagnostics stream; the others still get it.
  void write(Level level, std::string_view target, std::string_view message,
             std::chrono::system_clock::time_point when) const;

 private:
  explicit Facility(std::FILE* diagnostics) : diagnostics_(diagnostics) {}

  std::vector<std::shared_ptr<spdlog::sinks::sink>> outputs_;
  std::FILE* diagnostics_;
};

}  // namespace logging
