#include "server/http/handler_pool.h"

#include "server/http/answer_budget.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "db/commit_guard.h"
#include "server/http/kept_threads.h"

namespace server::http {

// Owned jointly by the pool, its workers and the connections' queues, so a worker left to end by
// itself outlives nothing it uses, and a queue that outlives its pool posts into a pool that runs
// nothing more.
struct HandlerPool::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool ending = false;
  std::atomic<bool> stopping{false};
  std::atomic<std::uint64_t> started{0};
  std::atomic<std::uint64_t> ended{0};

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    }
    wake.notify_one();
  }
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
          shared->wake.wait(lock, [&] { return shared->ending || !shared->tasks.empty(); });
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
    shared_->ending = true;
  }
  shared_->wake.notify_all();
  for (auto& worker : workers_) {
    if (worker.get_id() == std::this_thread::get_id()) {
      keep_until_it_ends(std::move(worker));
    } else {
      worker.join();
    }
  }
}

void HandlerPool::post(std::function<void()> task) { shared_->post(std::move(task)); }

void HandlerPool::stop_starting() { shared_->stopping = true; }

std::uint64_t HandlerPool::started() const { return shared_->started.load(); }

std::uint64_t HandlerPool::ended() const { return shared_->ended.load(); }

// ---- HandlerQueue ----------------------------------------------------------------------------

namespace {

// The bytes of each hold of one connection, in order, the largest last. A connection has a few at
// a time, and they change with every request: kept in one vector, they cost no allocation each.
class Holds {
 public:
  void insert(std::size_t bytes) { bytes_.insert(std::upper_bound(bytes_.begin(), bytes_.end(), bytes), bytes); }
  void erase_one(std::size_t bytes) {
    const auto found = std::lower_bound(bytes_.begin(), bytes_.end(), bytes);
    if (found != bytes_.end() && *found == bytes) bytes_.erase(found);
  }
  bool empty() const { return bytes_.empty(); }
  std::size_t largest() const { return bytes_.back(); }

 private:
  std::vector<std::size_t> bytes_;
};

}  // namespace

struct HandlerQueue::State : std::enable_shared_from_this<HandlerQueue::State> {
  struct Entry {
    Task task;
    bool handed = false;   // given to the pool, not started yet
    bool dropped = false;  // dropped while handed; the worker that meets it only counts it off
    std::size_t reserved = 0;
    bool learns = false;  // the one request of its unknown kind being built
    bool here = false;    // to run on the thread that posts it, if it may start at once
  };
  // What a change made under `mutex` leaves to do once it is let go: the tasks to tell they were
  // dropped, the queues (this one's or other connections') whose wait for a kind is over, and the
  // entry handed to the posting thread itself.
  struct Due {
    std::vector<std::pair<Task, Drop>> drops;
    AnswerBudget::Waiters wakes;
    std::shared_ptr<Entry> here;
  };

  std::shared_ptr<HandlerPool::Shared> pool;
  std::shared_ptr<AnswerBudget> server;
  Config config;

  mutable std::mutex mutex;
  std::vector<std::shared_ptr<Entry>> pending;  // not started, in the order posted
  std::size_t handed = 0;                       // given to the pool and not finished, started or not
  std::size_t running = 0;                      // started and not finished
  std::size_t held = 0;                         // the sum of `holds`
  Holds holds;                                  // each hold's bytes, reservations included
  bool closed = false;

  // The caller holds `mutex`; what is dropped is collected for `tell`, which runs without it
  // (a dropped task may own the connection, whose end closes this queue).
  void schedule(Due& due) {
    if (closed) return;
    const bool stopping = pool->stopping.load();
    for (auto it = pending.begin(); it != pending.end();) {
      auto& entry = **it;
      if (stopping && !entry.task.continues) {
        drop(entry, Drop::Stopped, due);
        it = pending.erase(it);
        continue;
      }
      if (entry.task.ticket && entry.task.ticket->gone) {
        drop(entry, Drop::Gone, due);
        it = pending.erase(it);
        continue;
      }
      if (entry.handed || handed >= config.running) {
        ++it;
        continue;
      }
      const auto reservation = server->reserve(
          entry.task.kind, [this](std::size_t bytes) { return fits(bytes); }, weak_from_this());
      if (reservation.verdict == AnswerBudget::Verdict::Waits) {
        ++it;
        continue;
      }
      if (reservation.verdict == AnswerBudget::Verdict::Refused) {
        drop(entry, Drop::Budget, due);
        it = pending.erase(it);
        continue;
      }
      entry.handed = true;
      entry.reserved = reservation.bytes;
      entry.learns = reservation.learns;
      holds.insert(reservation.bytes);
      held += reservation.bytes;
      ++handed;
      if (std::exchange(entry.here, false)) {
        due.here = *it;
      } else {
        pool->post([self = shared_from_this(), handed_entry = *it] { self->start(handed_entry); });
      }
      ++it;
    }
  }

  // One more answer of `bytes` leaves the connection within its budget beyond its largest answer.
  bool fits(std::size_t bytes) const {
    if (holds.empty()) return true;
    const auto largest = holds.largest();
    return held + bytes - std::max(largest, bytes) <= config.answer_bytes;
  }

  void drop(Entry& entry, Drop reason, Due& due) {
    if (entry.handed) {
      release(entry.reserved);
      unlearn(entry, due);
      entry.dropped = true;
    }
    due.drops.emplace_back(std::move(entry.task), reason);
  }

  // A handed entry that was to learn its kind's size never runs: the next of its kind may go.
  void unlearn(Entry& entry, Due& due) {
    if (!std::exchange(entry.learns, false)) return;
    auto wakes = server->unlearnt(entry.task.kind);
    due.wakes.insert(due.wakes.end(), wakes.begin(), wakes.end());
  }

  void release(std::size_t bytes) {
    holds.erase_one(bytes);
    held -= bytes;
    server->change(bytes, 0);
  }

  static void tell(Due& due) {
    for (auto& [task, reason] : due.drops) {
      if (task.dropped) task.dropped(reason);
    }
    due.drops.clear();
    for (const auto& waiter : std::exchange(due.wakes, {})) {
      if (auto queue = waiter.lock()) queue->wake();
    }
  }

  void wake() {
    Due due;
    {
      std::lock_guard lock(mutex);
      schedule(due);
    }
    tell(due);
  }

  // On a worker: the last look before the task runs.
  void start(const std::shared_ptr<Entry>& entry) {
    Due due;
    Task task;
    std::size_t reserved = 0;
    bool learns = false;
    bool run = false;
    {
      std::lock_guard lock(mutex);
      if (entry->dropped) {
        --handed;
      } else {
        std::erase(pending, entry);
        const bool gone = closed || (entry->task.ticket && entry->task.ticket->gone);
        if (gone || (pool->stopping && !entry->task.continues)) {
          release(entry->reserved);
          unlearn(*entry, due);
          --handed;
          due.drops.emplace_back(std::move(entry->task), gone ? Drop::Gone : Drop::Stopped);
        } else {
          run = true;
          ++running;
          ++pool->started;
          task = std::move(entry->task);
          reserved = entry->reserved;
          learns = entry->learns;
          if (task.ticket) task.ticket->started = true;
        }
      }
      schedule(due);
    }
    tell(due);
    if (!run) return;
    try {
      // What the task books is not booked once its stream or connection has gone: nobody is
      // left to be told of it.
      std::optional<db::CommitGuard> guard;
      if (task.ticket) guard.emplace(task.ticket->gone);
      task.run(Hold(shared_from_this(), reserved, task.kind, learns));
    } catch (...) {
      // The task's answer is its own affair; the connection's place is given back all the same.
    }
    task = Task{};
    ++pool->ended;
    {
      std::lock_guard lock(mutex);
      --handed;
      --running;
      schedule(due);
    }
    tell(due);
  }

  void change_hold(std::size_t from, std::size_t to, const std::string* learn_kind, bool learner, bool teaches) {
    Due due;
    {
      std::lock_guard lock(mutex);
      holds.erase_one(from);
      holds.insert(to);
      held = held - from + to;
      server->change(from, to);
      if (learn_kind != nullptr) due.wakes = server->learn(*learn_kind, to, learner, teaches);
      if (to < from || !due.wakes.empty()) schedule(due);
    }
    tell(due);
  }

  // The hold of a running task takes a reservation for `kind` in place of its own, or gives its
  // own back and takes none.
  bool become(Hold& hold, const std::string& kind) {
    Due due;
    bool reserved = false;
    {
      std::lock_guard lock(mutex);
      holds.erase_one(hold.bytes_);
      held -= hold.bytes_;
      server->change(hold.bytes_, 0);
      if (std::exchange(hold.learns_, false)) due.wakes = server->unlearnt(hold.kind_);
      hold.bytes_ = 0;
      hold.kind_ = kind;
      const auto reservation = server->reserve(
          kind, [this](std::size_t bytes) { return fits(bytes); }, weak_from_this());
      reserved = reservation.verdict == AnswerBudget::Verdict::Reserved;
      if (reserved) {
        hold.bytes_ = reservation.bytes;
        hold.learns_ = reservation.learns;
      }
      holds.insert(hold.bytes_);
      held += hold.bytes_;
      schedule(due);
    }
    tell(due);
    return reserved;
  }

  // `learner`: the hold ends before its answer was built, and its kind is still unknown.
  void end_hold(std::size_t bytes, const std::string& kind, bool learner) {
    Due due;
    {
      std::lock_guard lock(mutex);
      release(bytes);
      if (learner) due.wakes = server->unlearnt(kind);
      schedule(due);
    }
    tell(due);
  }
};

HandlerQueue::HandlerQueue(HandlerPool& pool, std::shared_ptr<AnswerBudget> server, Config config)
    : state_(std::make_shared<State>()) {
  state_->pool = pool.shared_;
  state_->server = std::move(server);
  state_->config = config;
  state_->config.running = std::max<std::size_t>(config.running, 1);
  state_->config.queued = std::max<std::size_t>(config.queued, 1);
}

HandlerQueue::~HandlerQueue() { close(); }

bool HandlerQueue::post(Task task, bool* ran_here) {
  if (ran_here != nullptr) *ran_here = false;
  State::Due due;
  {
    std::lock_guard lock(state_->mutex);
    // Only what has not started counts: a task that has started may still be winding up on its
    // thread when the rest of its request is posted.
    if (state_->closed || state_->pending.size() >= state_->config.queued) return false;
    auto entry = std::make_shared<State::Entry>();
    entry->task = std::move(task);
    entry->here = ran_here != nullptr;
    state_->pending.push_back(entry);
    state_->schedule(due);
    // Not handed now: when its turn comes, it goes to the handler threads.
    entry->here = false;
  }
  State::tell(due);
  if (due.here) {
    state_->start(due.here);
    *ran_here = true;
  }
  return true;
}

void HandlerQueue::close(Drop reason) {
  State::Due due;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->closed = true;
    for (auto& entry : state_->pending) state_->drop(*entry, reason, due);
    state_->pending.clear();
  }
  State::tell(due);
}

void HandlerQueue::wake() { state_->wake(); }

bool HandlerQueue::spent_for(const std::string& kind) const {
  std::lock_guard lock(state_->mutex);
  return !state_->fits(state_->server->estimate(kind));
}

// ---- HandlerQueue::Hold ----------------------------------------------------------------------

HandlerQueue::Hold::Hold(std::shared_ptr<State> queue, std::size_t bytes, std::string kind, bool learns)
    : queue_(std::move(queue)), bytes_(bytes), kind_(std::move(kind)), learns_(learns) {}

HandlerQueue::Hold::Hold(Hold&& other) noexcept
    : queue_(std::move(other.queue_)),
      bytes_(std::exchange(other.bytes_, 0)),
      kind_(std::move(other.kind_)),
      learns_(std::exchange(other.learns_, false)) {}

HandlerQueue::Hold& HandlerQueue::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    if (queue_) queue_->end_hold(bytes_, kind_, learns_);
    queue_ = std::move(other.queue_);
    bytes_ = std::exchange(other.bytes_, 0);
    kind_ = std::move(other.kind_);
    learns_ = std::exchange(other.learns_, false);
  }
  return *this;
}

HandlerQueue::Hold::~Hold() {
  if (queue_) queue_->end_hold(bytes_, kind_, learns_);
}

void HandlerQueue::Hold::set(std::size_t bytes, bool teaches) {
  if (!queue_) return;
  queue_->change_hold(bytes_, bytes, &kind_, std::exchange(learns_, false), teaches);
  bytes_ = bytes;
}

bool HandlerQueue::Hold::become(const std::string& kind) { return queue_ && queue_->become(*this, kind); }

void HandlerQueue::Hold::sent(std::size_t bytes) {
  if (!queue_ || bytes == 0) return;
  const auto left = bytes_ - std::min(bytes, bytes_);
  queue_->change_hold(bytes_, left, nullptr, false, false);
  bytes_ = left;
}

}  // namespace server::http
