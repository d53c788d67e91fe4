// The process-wide log facility writing into a test's own folder, and what it wrote, read back
// without the time stamps.
#pragma once

#include <cstdio>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>

#include "logging/logging.h"
#include "paths/temp_home.h"

namespace test_support {

class LogCapture {
 public:
  // Sets the facility up over files in `folder`; the last capture made is the one that receives.
  explicit LogCapture(const std::filesystem::path& folder) {
    settings_.platform_log_file = folder / "platform.log";
    settings_.data_log_file = folder / "data.log";
    settings_.standard_output = std::tmpfile();
    if (!logging::set_up(settings_).ok()) throw std::runtime_error("the log facility cannot be set up");
  }
  ~LogCapture() { std::fclose(settings_.standard_output); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line so far, "[LEVEL][target] message\n" each.
  std::string lines() const {
    static const std::regex stamp(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\])");
    return std::regex_replace(core_test::read_bytes(settings_.data_log_file), stamp, "");
  }

 private:
  logging::Settings settings_;
};

}  // namespace test_support
