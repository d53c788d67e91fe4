#include "util/replace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <system_error>

namespace util {

namespace fs = std::filesystem;

namespace {

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

WriteStepHook& step_hook() {
  static WriteStepHook hook;
  return hook;
}

void before(WriteStep step, const fs::path& path) {
  if (const auto& hook = step_hook()) hook(step, path);
}

// Writing through a link must change the file it names, as an in-place write would, not swap the
// link itself for a plain file.
fs::path resolved_target(const fs::path& target) {
  std::error_code ec;
  if (!fs::is_symlink(target, ec)) return target;
  auto resolved = fs::weakly_canonical(target, ec);
  return ec ? target : resolved;
}

fs::path folder_of(const fs::path& target) {
  auto parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Every byte of `bytes` into `fd`; 0 or the system's error.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno != EINTR) return errno;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  return 0;
}

int copy_all(int fd, const fs::path& source) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  int error = 0;
  static thread_local std::uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    before(WriteStep::WriteFile, source);
    if ((error = write_all(fd, std::span(buffer, static_cast<std::size_t>(got)))) != 0) break;
  }
  ::close(in);
  return error;
}

int sync_folder(const fs::path& folder) {
  before(WriteStep::SyncFolder, folder);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// The file systems that cannot make an unnamed file answer one of these; any other failure is the
// folder's own (missing, not writable) and would fail a named file just the same.
bool unnamed_files_unsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Gives the unnamed file `fd` the name `path`, which must be free. Through /proc first, which needs
// no privilege; an empty path with AT_EMPTY_PATH where /proc is not mounted.
int link_unnamed(int fd, const fs::path& path) {
  before(WriteStep::Link, path);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

constexpr std::string_view kPendingNote = "kivo-pending-name";

fs::path& pending_name_folder() {
  static fs::path folder;
  return folder;
}

// The note that `hidden` is about to stand in a folder no start searches; removed once the name is
// gone again. A note that cannot be written costs only the tidying after a kill in that moment.
class PendingName {
 public:
  explicit PendingName(const fs::path& hidden) {
    const fs::path& folder = pending_name_folder();
    if (folder.empty()) return;
    auto note = sibling_temp_path(folder / kPendingNote);
    if (!note) return;
    const std::string text = fs::absolute(hidden).string();
    if (write_new_file(*note, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())).ok()) {
      note_ = *note;
    }
  }
  ~PendingName() {
    std::error_code ignored;
    if (!note_.empty()) fs::remove(note_, ignored);
  }
  PendingName(const PendingName&) = delete;
  PendingName& operator=(const PendingName&) = delete;

 private:
  fs::path note_;
};

// What becomes of the new file's permission bits.
struct Mode {
  mode_t create;     // before the umask
  bool keep_target;  // an existing target's bits win
  mode_t add = 0;    // always set
};

// Writes a new file through `fill` and gives it `target`'s name once it is complete and synced.
util::Status publish(const fs::path& target, Mode mode, const std::function<int(int fd)>& fill) {
  const fs::path folder = folder_of(target);
  fs::path hidden;  // the named sibling, once there is one
  std::optional<PendingName> pending;
  auto fail = [&](int error) {
    std::error_code ignored;
    if (!hidden.empty()) fs::remove(hidden, ignored);
    return util::fail(system_text(error));
  };

  before(WriteStep::CreateFile, target);
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode.create);
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    if (!unnamed_files_unsupported(errno)) return fail(errno);
    auto name = sibling_temp_path(target);
    if (!name) return util::fail(name.error());
    fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.create);
    if (fd < 0) return fail(errno);
    hidden = *name;
  }

  before(WriteStep::WriteFile, target);
  int error = fill(fd);
  if (error == 0) {
    struct stat old {};
    if (mode.keep_target && ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      if (::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
    } else if (mode.add != 0) {
      struct stat made {};
      if (::fstat(fd, &made) != 0 || ::fchmod(fd, (made.st_mode & 07777) | mode.add) != 0) error = errno;
    }
  }
  if (error == 0) {
    before(WriteStep::SyncFile, target);
    if (::fsync(fd) != 0) error = errno;
  }
  if (error == 0 && unnamed) {
    // A free name is taken in one step. A file standing there is replaced by a rename, which needs
    // a name of the new file's own for the moment between the two calls.
    error = link_unnamed(fd, target);
    if (error == EEXIST) {
      auto name = sibling_temp_path(target);
      if (!name) {
        ::close(fd);
        return util::fail(name.error());
      }
      pending.emplace(*name);
      error = link_unnamed(fd, *name);
      if (error == 0) hidden = *name;
    } else if (error == 0) {
      error = -1;  // named in place: nothing to rename
    }
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error > 0) return fail(error);
  if (error == 0) {
    before(WriteStep::Rename, target);
    std::error_code ec;
    fs::rename(hidden, target, ec);
    if (ec) return fail(ec.value());
    hidden.clear();
  }
  // The content is on the disk already; the name follows with the folder, and a failure to sync it
  // changes nothing of what the caller can do.
  sync_folder(folder);
  return util::ok();
}

constexpr mode_t kReadableByAll = 0666;

constexpr std::string_view kTempMark = ".tmp-";

constexpr pid_t kNoPid = -1;  // the name earlier builds gave, ".{name}.tmp-{16 hex digits}"

bool sixteen_hex_digits(std::string_view text) {
  return text.size() == 16 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The process id in a name ".{name}.tmp-{pid}-{16 hex digits}[-journal|-wal|-shm]" for one of
// `names`, kNoPid for the same without a process id, or 0 for any other name.
pid_t writer_of(std::string_view file, std::initializer_list<std::string_view> names) {
  if (!file.starts_with('.')) return 0;
  file.remove_prefix(1);
  for (std::string_view side : {"-journal", "-wal", "-shm"}) {
    if (file.ends_with(side)) {
      file.remove_suffix(side.size());
      break;
    }
  }
  for (std::string_view name : names) {
    if (!file.starts_with(name) || file.substr(name.size()).rfind(kTempMark, 0) != 0) continue;
    std::string_view rest = file.substr(name.size() + kTempMark.size());
    if (sixteen_hex_digits(rest)) return kNoPid;
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || !sixteen_hex_digits(rest.substr(dash + 1))) return 0;
    pid_t pid = 0;
    auto [end, problem] = std::from_chars(rest.data(), rest.data() + dash, pid);
    if (problem != std::errc() || end != rest.data() + dash || pid <= 0) return 0;
    return pid;
  }
  return 0;
}

// A file of an earlier build names no process; one that nothing has written to for an hour is no
// write in progress.
bool abandoned_long_ago(const fs::path& file) {
  std::error_code error;
  const auto written = fs::last_write_time(file, error);
  return !error && fs::file_time_type::clock::now() - written > std::chrono::hours(1);
}

bool still_running(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

void set_write_step_hook(WriteStepHook hook) { step_hook() = std::move(hook); }

util::Status write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes, fs::perms mode, bool sync) {
  // O_EXCL: the file must be new, so two writers can never share one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return util::fail(system_text(errno));
  int error = write_all(fd, bytes);
  if (error == 0 && sync && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    std::error_code ignored;
    fs::remove(path, ignored);
    return util::fail(system_text(error));
  }
  return util::ok();
}

util::Result<fs::path> sibling_temp_path(const fs::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  auto name = target.filename().string();
  if (name.empty() || name == "." || name == "..") name = "file";
  // Random names collide only when something else answers for every one of them, such as a name
  // the system reads up to a NUL, where a file stands: then no number of tries finds one.
  int taken = EEXIST;
  for (int attempt = 0; attempt < 32; ++attempt) {
    std::uint64_t tag = seed ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%016llx", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(tag));
    auto candidate = folder_of(target) / ("." + name + suffix);
    std::error_code ec;
    auto status = fs::symlink_status(candidate, ec);
    if (!fs::exists(status)) {
      if (!ec || ec == std::errc::no_such_file_or_directory) return candidate;
      taken = ec.value();
    }
  }
  return util::fail(system_text(taken));
}

void set_pending_name_folder(const fs::path& folder) { pending_name_folder() = folder; }

void remove_abandoned_temp_files(const fs::path& folder, std::initializer_list<std::string_view> names) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string file = entries->path().filename().string();
    std::error_code ignored;
    if (entries->symlink_status(ignored).type() != fs::file_type::regular) continue;
    const pid_t writer = writer_of(file, names);
    if (writer == kNoPid ? abandoned_long_ago(entries->path()) : writer != 0 && !still_running(writer)) {
      fs::remove(entries->path(), ignored);
      continue;
    }
    const pid_t noted = writer_of(file, {kPendingNote});
    if (noted <= 0 || still_running(noted)) continue;
    // Only a name of our own making, by the same process, is taken away on a note's word.
    std::ifstream in(entries->path(), std::ios::binary);
    const fs::path hidden(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    const std::string hidden_name = hidden.filename().string();
    const auto mark = hidden_name.rfind(kTempMark);
    if (mark != std::string::npos && hidden_name.size() > 1 &&
        writer_of(hidden_name, {std::string_view(hidden_name).substr(1, mark - 1)}) == noted &&
        fs::symlink_status(hidden, ignored).type() == fs::file_type::regular) {
      fs::remove(hidden, ignored);
    }
    fs::remove(entries->path(), ignored);
  }
}

util::Status replace_file(const fs::path& target, std::span<const std::uint8_t> bytes) {
  return publish(resolved_target(target), {kReadableByAll, true}, [bytes](int fd) { return write_all(fd, bytes); });
}

util::Status replace_file(const fs::path& target, std::string_view text) {
  return replace_file(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

util::Status replace_file_with_copy(const fs::path& source, const fs::path& target) {
  struct stat from {};
  if (::stat(source.c_str(), &from) != 0) return util::fail(system_text(errno));
  return publish(resolved_target(target), {static_cast<mode_t>(from.st_mode & 0777), false, S_IRUSR | S_IWUSR},
                 [&source](int fd) { return copy_all(fd, source); });
}

}  // namespace util
