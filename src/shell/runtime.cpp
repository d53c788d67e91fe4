/*
 * Serves one io_context with a pool of threads. The work guard keeps run() from returning while
 * the queue is empty, so workers stay until the destructor drops the guard and stops the context.
 * Each worker then counts itself out of `running` under the mutex, which tells the destructor
 * whether to join or detach.
 */
#include "shell/runtime.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>

namespace shell {

namespace {
constexpr auto kStopGrace = std::chrono::seconds(2);

// Call only from a catch block: the bare throw rethrows the current exception, and with none it
// ends the process.
void report_escaped_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "async task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "async task failed\n");
  }
}
}  // namespace

// Owned jointly by the runtime and every worker, so a detached worker never outlives what it uses.
struct Runtime::Shared {
  boost::asio::io_context context;
  std::mutex mutex;
  std::condition_variable stopped;
  std::size_t running = 0;
};

Runtime::Runtime(std::size_t threads) : shared_(std::make_shared<Shared>()) {
  guard_.emplace(boost::asio::make_work_guard(shared_->context));
  threads = std::max<std::size_t>(threads, 1);
  shared_->running = threads;
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    workers_.emplace_back([shared = shared_] {
      for (;;) {
        // A handler's exception leaves run() without stopping the context, so the worker goes back
        // in instead of being lost.
        try {
          shared->context.run();
          break;
        } catch (...) {
          report_escaped_exception();
        }
      }
      std::lock_guard lock(shared->mutex);
      if (--shared->running == 0) shared->stopped.notify_all();
    });
  }
}

Runtime::~Runtime() {
  guard_.reset();
  // Queued tasks that have not started are abandoned; only running ones are waited for.
  shared_->context.stop();
  bool all_stopped;
  {
    std::unique_lock lock(shared_->mutex);
    all_stopped = shared_->stopped.wait_for(lock, kStopGrace, [this] { return shared_->running == 0; });
  }
  for (auto& worker : workers_) {
    if (all_stopped) {
      worker.join();
    } else {
      worker.detach();
    }
  }
}

boost::asio::io_context& Runtime::context() { return shared_->context; }

void Runtime::post(std::function<void()> task) {
  boost::asio::post(shared_->context, [task = std::move(task)] {
    try {
      task();
    } catch (...) {
      report_escaped_exception();
    }
  });
}

std::size_t Runtime::default_thread_count() { return std::max<std::size_t>(std::thread::hardware_concurrency(), 2); }

}  // namespace shell
