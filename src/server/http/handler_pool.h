// The threads request handlers run on: a few of the server's own, apart from the shell's runtime,
// so requests that wait on the database (its busy timeout included) never hold up the desktop's
// own asynchronous commands, and a flood of requests queues here instead of there.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace server::http {

class HandlerPool {
 public:
  // Starts `threads` workers (at least one).
  explicit HandlerPool(std::size_t threads);
  // Lets the workers end once the tasks queued so far have run. Joins them, except a worker that
  // runs this destructor itself (the last task of a server may own the pool), which ends by itself.
  ~HandlerPool();
  HandlerPool(const HandlerPool&) = delete;
  HandlerPool& operator=(const HandlerPool&) = delete;

  // Queues `task`. The queue is bounded by its callers: a connection puts only a few requests here
  // at a time (see Limits), and connections are capped. An exception that escapes a task is dropped.
  void post(std::function<void()> task);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> workers_;
};

}  // namespace server::http
