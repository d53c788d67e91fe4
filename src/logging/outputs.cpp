/*
 * Writes finished log lines to a stdio stream or to a file kept under a size limit. spdlog's log()
 * enters each sink through sink_it_, which throws when the line was not taken. The file sink puts
 * the line in a buffer, opens or restarts the file if needed, then writes, with size_ deciding
 * when a restart is due. Its opening and writing methods expect mutex_ to be held, as it is in
 * prepare() and in base_sink's log().
 */
#include "logging/outputs.h"

#include <spdlog/common.h>

#include <cerrno>
#include <system_error>

namespace logging {

namespace {

std::string last_system_error() { return std::error_code(errno, std::generic_category()).message(); }

}  // namespace

StandardOutput::StandardOutput(std::FILE* stream, std::shared_ptr<std::mutex> lock)
    : stream_(stream), lock_(std::move(lock)) {}

void StandardOutput::sink_it_(const spdlog::details::log_msg& record) {
  std::lock_guard guard(*lock_);
  const auto& line = record.payload;
  // Cleared so that a failure which sets no errno is not reported with the text of an older one.
  errno = 0;
  const std::size_t written = std::fwrite(line.data(), 1, line.size(), stream_);
  // The flush brings out a write error now, while this line can still be reported as lost.
  const bool flushed = std::fflush(stream_) == 0;
  if (written != line.size() || !flushed) {
    throw spdlog::spdlog_ex(errno != 0 ? last_system_error() : "standard output is closed");
  }
}

SizeCappedFile::SizeCappedFile(std::filesystem::path path, std::uintmax_t limit) : path_(std::move(path)), limit_(limit) {}

SizeCappedFile::~SizeCappedFile() { close_file(); }

util::Status SizeCappedFile::prepare() {
  std::lock_guard guard(mutex_);
  std::error_code error;
  const auto folder = path_.parent_path();
  if (!folder.empty()) {
    (void)std::filesystem::status(folder, error);
    if (error) {
      std::filesystem::create_directories(folder, error);
      if (error) return util::fail(error.message());
    }
  }
  auto opened = open_file();
  if (!opened) return opened;
  if (size_ >= limit_) return rotate();
  return util::ok();
}

util::Status SizeCappedFile::open_file() {
  errno = 0;
  file_ = std::fopen(path_.c_str(), "ab");
  if (file_ == nullptr) return util::fail(last_system_error());
  // One write call per line, straight to the file.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  std::error_code error;
  const auto size = std::filesystem::file_size(path_, error);
  if (error) {
    close_file();
    return util::fail(error.message());
  }
  size_ = size;
  return util::ok();
}

void SizeCappedFile::close_file() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
}

util::Status SizeCappedFile::rotate() {
  // This leaves file_ null, so if the removal or the reopening fails, the next line tries
  // open_file again.
  close_file();
  std::error_code error;
  if (std::filesystem::exists(path_, error)) {
    std::filesystem::remove(path_, error);
    if (error) return util::fail(error.message());
  }
  return open_file();
}

util::Status SizeCappedFile::write_buffer() {
  if (file_ == nullptr) {
    auto opened = open_file();
    if (!opened) return opened;
  }
  // With a limit of 100 and 90 bytes in the file, a 10-byte line still fits; an 11-byte one
  // restarts the file, and size_ becomes 11.
  if (size_ != 0 && size_ + buffer_.size() > limit_) {
    auto rotated = rotate();
    if (!rotated) return rotated;
  }
  errno = 0;
  const std::size_t written = std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
  // A partial write counts too, since those bytes are in the file.
  size_ += written;
  if (written != buffer_.size()) return util::fail(last_system_error());
  return util::ok();
}

void SizeCappedFile::sink_it_(const spdlog::details::log_msg& record) {
  buffer_.append(record.payload.data(), record.payload.size());
  auto written = write_buffer();
  // A line that could not be written is lost here, not carried into the next one.
  buffer_.clear();
  if (!written) throw spdlog::spdlog_ex(written.error());
}

}  // namespace logging
