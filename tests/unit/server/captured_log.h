// The log facility pointed at files in a test's HOME, so a test can read back the lines it caused.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "logging/logging.h"

namespace server_test {

class CapturedLog {
 public:
  explicit CapturedLog(const std::filesystem::path& home) {
    settings_.platform_log_file = home / "logs" / "platform.log";
    settings_.data_log_file = home / "logs" / "kivo.log";
    settings_.standard_output = std::tmpfile();
    EXPECT_TRUE(logging::set_up(settings_).ok());
  }

  // Every line written so far, as the data folder's log file holds them.
  std::string text() const {
    std::ifstream in(settings_.data_log_file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  logging::Settings settings_;
};

}  // namespace server_test
