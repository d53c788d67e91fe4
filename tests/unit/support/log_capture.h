// The process-wide log facility writing into a test's own folder, and what it wrote, read back
// without the time stamps.
#pragma once

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "logging/logging.h"
#include "paths/temp_home.h"

namespace test_support {

class LogCapture {
 public:
  // Sets the facility up over files in `folder`; the last capture made is the one that receives.
  explicit LogCapture(const std::filesystem::path& folder) {
    settings_.platform_log_file = folder / "platform.log";
    settings_.data_log_file = folder / "data.log";
    // The facility keeps writing to its standard output after this capture ends (a server's
    // threads log while they stop), so that stream stays open for the whole process.
    static std::FILE* const sink = std::fopen("/dev/null", "w");
    settings_.standard_output = sink;
    if (!logging::set_up(settings_).ok()) throw std::runtime_error("the log facility cannot be set up");
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line so far, "[LEVEL][target] message\n" each.
  std::string lines() const {
    static const std::regex stamp(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\])");
    return std::regex_replace(core_test::read_bytes(settings_.data_log_file), stamp, "");
  }

  // The same, one entry a line.
  std::vector<std::string> line_list() const {
    std::istringstream in(lines());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  logging::Settings settings_;
};

}  // namespace test_support
