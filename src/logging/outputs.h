// The two kinds of output behind the facility, as spdlog sinks. Each receives the finished line as
// the record's payload: the facility formats a line once for all four outputs.
#pragma once

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "util/result.h"

namespace logging {

// Standard output. The outputs that share one `lock` never interleave their lines.
class StandardOutput final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  StandardOutput(std::FILE* stream, std::shared_ptr<std::mutex> lock);

 protected:
  // Throws spdlog::spdlog_ex when the stream does not take the whole line.
  void sink_it_(const spdlog::details::log_msg& record) override;
  void flush_() override {}

 private:
  std::FILE* stream_;
  std::shared_ptr<std::mutex> lock_;
};

// A log file kept under a size limit. Before a line would carry a non-empty file past the limit,
// the file is deleted and started afresh with that line; a file found at or over the limit when it
// is opened is restarted at once. A line longer than the limit still goes into an empty file whole.
class SizeCappedFile final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  SizeCappedFile(std::filesystem::path path, std::uintmax_t limit);
  ~SizeCappedFile() override;

  // Creates the folder when its metadata cannot be read, opens the file and applies the limit.
  util::Status prepare();

  const std::filesystem::path& path() const { return path_; }

 protected:
  // Throws spdlog::spdlog_ex with the file-system error when the line cannot be written.
  void sink_it_(const spdlog::details::log_msg& record) override;
  void flush_() override {}

 private:
  util::Status open_file();
  util::Status rotate();
  void close_file();
  util::Status write_buffer();

  std::filesystem::path path_;
  std::uintmax_t limit_;
  std::FILE* file_ = nullptr;
  std::uintmax_t size_ = 0;  // as recorded at opening, plus every byte written since
  std::string buffer_;
};

}  // namespace logging
