#include <fcntl.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "shell/platform/platform.h"

extern char** environ;

namespace shell::platform {

namespace {

std::string error_text(int error) { return std::strerror(error); }

std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

// Marks every descriptor above the standard streams close-on-exec, so that nothing the process
// holds (the server's socket, database files, the display connection) leaks into what it starts.
void close_on_exec_from(int first) {
  if (syscall(SYS_close_range, first, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  std::error_code error;
  std::vector<int> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    open.push_back(std::atoi(entry.path().filename().c_str()));
  }
  for (int fd : open) {
    if (fd >= first) {
      int flags = fcntl(fd, F_GETFD);
      if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
  }
}

// The program's path as it was when the process started. An update renames a new binary into that
// path while we run; /proc/self/exe would then still name the old, replaced file.
const std::filesystem::path& executable_at_start() {
  static const std::filesystem::path path = [] {
    std::error_code error;
    auto found = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path("/proc/self/exe") : found;
  }();
  return path;
}

// Read before main, before anything can replace the file.
[[maybe_unused]] const auto& executable_path_taken = executable_at_start();

}  // namespace

util::Status launch(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = argv_of(words);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: the program outlives us and ignores signals aimed at our group.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  int error = posix_spawnp(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return util::fail(error_text(error));
  // Reaped on the side so that no zombie is left; the program's own outcome is not ours to judge.
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return util::ok();
}

util::Status open_with_default_app(const std::string& target) {
  // xdg-open reads a leading "-" as one of its options.
  if (target.empty() || target.front() == '-') return util::fail(error_text(EINVAL));
  return launch("xdg-open", {target});
}

util::Status restart_process() {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  for (std::size_t start = 0; start < raw.size();) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    words.emplace_back(raw.substr(start, end - start));
    start = end + 1;
  }
  if (words.empty()) words.emplace_back("kivo-zaduva");
  std::vector<char*> argv = argv_of(words);
  std::fflush(nullptr);
  close_on_exec_from(3);
  execve(executable_at_start().c_str(), argv.data(), environ);
  return util::fail(error_text(errno));
}

}  // namespace shell::platform
