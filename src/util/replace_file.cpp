#include "util/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

namespace util {

namespace fs = std::filesystem;

namespace {

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Writing through a link must change the file it names, as an in-place write would, not swap the
// link itself for a plain file.
fs::path resolved_target(const fs::path& target) {
  std::error_code ec;
  if (!fs::is_symlink(target, ec)) return target;
  auto resolved = fs::weakly_canonical(target, ec);
  return ec ? target : resolved;
}

// Gives the finished sibling the target's name; the sibling is removed when anything fails.
util::Status rename_into_place(const fs::path& sibling, const fs::path& target, bool keep_permissions) {
  std::error_code ec;
  auto old = fs::status(target, ec);
  if (keep_permissions && !ec && fs::is_regular_file(old)) fs::permissions(sibling, old.permissions(), ec);
  fs::rename(sibling, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(sibling, ignored);
    return util::fail(ec.message());
  }
  return util::ok();
}

}  // namespace

util::Status write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes, fs::perms mode, bool sync) {
  // O_EXCL: the file must be new, so two writers can never share one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return util::fail(system_text(errno));
  int error = 0;
  for (std::size_t done = 0; done < bytes.size() && error == 0;) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno != EINTR) error = errno;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (error == 0 && sync && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    std::error_code ignored;
    fs::remove(path, ignored);
    return util::fail(system_text(error));
  }
  return util::ok();
}

fs::path sibling_temp_path(const fs::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  auto name = target.filename().string();
  if (name.empty() || name == "." || name == "..") name = "file";
  for (;;) {
    std::uint64_t tag = seed ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%016llx", static_cast<unsigned long long>(tag));
    auto candidate = target.parent_path() / ("." + name + suffix);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

util::Status replace_file(const fs::path& target, std::span<const std::uint8_t> bytes) {
  auto destination = resolved_target(target);
  auto sibling = sibling_temp_path(destination);
  auto written = write_new_file(sibling, bytes);
  if (!written) return written;
  return rename_into_place(sibling, destination, true);
}

util::Status replace_file(const fs::path& target, std::string_view text) {
  return replace_file(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

util::Status replace_file_with_copy(const fs::path& source, const fs::path& target) {
  auto destination = resolved_target(target);
  auto sibling = sibling_temp_path(destination);
  std::error_code ec;
  fs::copy_file(source, sibling, fs::copy_options::none, ec);
  if (!ec) fs::permissions(sibling, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(sibling, ignored);
    return util::fail(ec.message());
  }
  return rename_into_place(sibling, destination, false);
}

}  // namespace util
