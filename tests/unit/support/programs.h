// Other programs for tests that need a real service (a bus, a daemon, a command-line client), and
// private network namespaces to run them in, so no test reaches any network but its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// A finished program: its exit status (-1 when it did not exit by itself) and its standard output
// and standard error together.
struct ProgramResult {
  int status = -1;
  std::string output;
};

namespace detail {

inline std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Starts `args` (looked up in PATH) with both outputs on `output_fd`; the child's other ends stay
// closed. Returns the child's pid.
inline pid_t spawn(std::vector<std::string> args, int output_fd) {
  auto argv = argv_of(args);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(output_fd, STDOUT_FILENO);
    ::dup2(output_fd, STDERR_FILENO);
    ::setpgid(0, 0);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

inline int exit_status(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

}  // namespace detail

// Runs a program to its end, or kills it after `timeout`.
inline ProgramResult run_program(std::vector<std::string> args,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  const pid_t pid = detail::spawn(std::move(args), fds[1]);
  ::close(fds[1]);
  ProgramResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = detail::exit_status(status);
  return result;
}

// A program that runs in the background, its output going to `log_file`, until the object ends:
// then it gets SIGTERM, and SIGKILL if it has not ended a few seconds later.
class BackgroundProgram {
 public:
  BackgroundProgram(std::vector<std::string> args, const std::string& log_file) {
    const int fd = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = detail::spawn(std::move(args), fd);
    if (fd >= 0) ::close(fd);
  }
  ~BackgroundProgram() { stop(); }
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = 0;
    return false;
  }

  void stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (!running()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

// Set in the copy of a test binary that runs in a private network namespace.
inline constexpr const char* kPrivateNetworkVariable = "KIVO_TEST_PRIVATE_NETWORK";

inline bool inside_private_network() { return ::getenv(kPrivateNetworkVariable) != nullptr; }

// Set (to 1) where the tests that need private namespaces must run: CI sets it, so a machine that
// refuses namespaces or veth pairs fails those tests instead of passing without them.
inline constexpr const char* kRequirePrivateNetworkVariable = "KIVO_REQUIRE_PRIVATE_NETWORK";

inline bool private_network_required() {
  const char* value = ::getenv(kRequirePrivateNetworkVariable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

enum class NamespaceOutcome { Passed, Failed, NotAllowed, Skipped };

struct NamespaceRun {
  NamespaceOutcome outcome = NamespaceOutcome::Failed;
  std::string output;
};

// Runs the tests of this very binary that match `filter` (ones that skip themselves anywhere else,
// with KIVO_ONLY_INSIDE_PRIVATE_NETWORK) again in new network and mount namespaces: the copy sees
// only a loopback interface of its own and may mount over any folder without the rest of the
// machine noticing.
// NotAllowed when the machine refuses the namespaces (no privilege, or a sandbox that forbids them);
// Skipped when the copy ran but skipped its tests (it says why in the output).
inline NamespaceRun rerun_in_private_network(const std::string& filter) {
  static constexpr int kRefused = 77;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  std::string filter_arg = "--gtest_filter=" + filter;
  std::string self = "/proc/self/exe";
  std::vector<char*> argv = {self.data(), filter_arg.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
      std::fprintf(stderr, "unshare: %s\n", std::strerror(errno));
      ::_exit(kRefused);
    }
    // Mounts made inside must not travel back to the machine's own mount table.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      std::fprintf(stderr, "mount: %s\n", std::strerror(errno));
      ::_exit(kRefused);
    }
    ::setenv(kPrivateNetworkVariable, "1", 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  NamespaceRun run;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const int code = detail::exit_status(status);
  run.outcome = code == 0          ? NamespaceOutcome::Passed
                : code == kRefused ? NamespaceOutcome::NotAllowed
                                   : NamespaceOutcome::Failed;
  if (run.outcome == NamespaceOutcome::Passed) {
    // A copy whose filter matched nothing passes without having tested anything.
    if (run.output.find("[  PASSED  ] 0 tests") != std::string::npos) run.outcome = NamespaceOutcome::Failed;
    if (run.output.find("[  SKIPPED ]") != std::string::npos) run.outcome = NamespaceOutcome::Skipped;
  }
  return run;
}

}  // namespace test_support

// Skips the test, saying why, where private namespaces or veth pairs are refused; fails it
// instead when KIVO_REQUIRE_PRIVATE_NETWORK is 1.
#define KIVO_SKIP_WITHOUT_PRIVATE_NETWORK(why)                                        \
  if (::test_support::private_network_required()) {                                   \
    FAIL() << ::test_support::kRequirePrivateNetworkVariable << " is 1, but " << why; \
  } else GTEST_SKIP() << why

// Skips a test everywhere but in the copy of its binary that rerun_in_private_network starts: on the
// machine itself it would change the machine's own network or mounts. `runner` names the test that
// starts that copy and reports what the test did there; outside, this one skips even where
// KIVO_REQUIRE_PRIVATE_NETWORK is 1, for the runner is the one that fails when the namespaces are
// refused.
#define KIVO_ONLY_INSIDE_PRIVATE_NETWORK(runner) \
  if (!::test_support::inside_private_network()) \
  GTEST_SKIP() << "runs only inside the private namespaces that " runner " makes for it"
