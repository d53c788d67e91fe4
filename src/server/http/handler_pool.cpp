#include "server/http/handler_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace server::http {

// Owned jointly by the pool and its workers, so a worker left to end by itself outlives nothing it uses.
struct HandlerPool::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
};

HandlerPool::HandlerPool(std::size_t threads) : shared_(std::make_shared<Shared>()) {
  threads = std::max<std::size_t>(threads, 1);
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    workers_.emplace_back([shared = shared_] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock lock(shared->mutex);
          shared->wake.wait(lock, [&] { return shared->stopping || !shared->tasks.empty(); });
          if (shared->tasks.empty()) return;
          task = std::move(shared->tasks.front());
          shared->tasks.pop_front();
        }
        try {
          task();
        } catch (...) {
          // A handler's failure is its request's answer already; the worker goes on.
        }
      }
    });
  }
}

HandlerPool::~HandlerPool() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  for (auto& worker : workers_) {
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      worker.join();
    }
  }
}

void HandlerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->tasks.push_back(std::move(task));
  }
  shared_->wake.notify_one();
}

}  // namespace server::http
