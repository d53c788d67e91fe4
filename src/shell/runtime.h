// The shell's multi-thread async runtime: one io_context served by a pool of worker threads.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace shell {

class Runtime {
 public:
  // Starts `threads` workers (at least one) that run the context until the runtime is destroyed.
  explicit Runtime(std::size_t threads);
  // Stops the context and joins the workers. A worker still stuck in a task after a grace period
  // is left running detached (it keeps the context alive on its own), so that closing the window
  // never hangs on a task that does not return.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& context();
  // Queues `task` on the workers. An exception that escapes it is written to stderr and dropped.
  void post(std::function<void()> task);
  std::size_t thread_count() const { return workers_.size(); }

  // The pool size of the application's runtime: one worker per core, never fewer than two.
  static std::size_t default_thread_count();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  std::vector<std::thread> workers_;
};

}  // namespace shell
