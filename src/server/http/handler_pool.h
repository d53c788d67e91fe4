// The threads request handlers run on: a few of the server's own, apart from the shell's runtime,
// so requests that wait on the database (its busy timeout included) never hold up the desktop's
// own asynchronous commands, and a flood of requests queues here instead of there.
//
// Connections reach those threads through a queue of their own (HandlerQueue): it bounds what one
// connection has there, charges every request to the answer budgets from the moment it is given to
// the threads, and drops work whose stream or connection has gone, or whose server is stopping,
// before it starts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace server::http {

class AnswerBudget;

// What a request reserves before it is admitted: the most a refusal (a JSON error, a plain-text
// status) holds in memory.
inline constexpr std::size_t kRefusalBytes = 1024;

class HandlerPool {
 public:
  // Starts `threads` workers (at least one).
  explicit HandlerPool(std::size_t threads);
  // Lets the workers end once the tasks queued so far have run. Joins them, except a worker that
  // runs this destructor itself (the last task of a server may own the pool), which is kept until
  // it ends (see kept_threads.h).
  ~HandlerPool();
  HandlerPool(const HandlerPool&) = delete;
  HandlerPool& operator=(const HandlerPool&) = delete;

  // Queues `task`. The queue is bounded by its callers: a connection puts only a few requests here
  // at a time (see HandlerQueue), and connections are capped. An exception that escapes a task is
  // dropped.
  void post(std::function<void()> task);

  // The server is stopping: from now on no task of a HandlerQueue starts (each is dropped as
  // Drop::Stopped); what runs already runs to its end.
  void stop_starting();
  // Tasks of HandlerQueues that have started so far, and of those the ones that have ended.
  std::uint64_t started() const;
  std::uint64_t ended() const;

  struct Shared;

 private:
  friend class HandlerQueue;
  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> workers_;
};

// One connection's place at the handler threads. At most `running` of its tasks are given to the
// threads at once and at most `queued` wait to start (here or in the pool); what a connection asks
// beyond that is refused by its session. Tasks are taken in order, except that one that must wait
// for its reservation (its answer would not fit the connection's budget, or another request of its
// still unknown kind is being built, see AnswerBudget) waits while later ones that may go ahead.
class HandlerQueue {
 public:
  struct Config {
    std::size_t running = 1;
    std::size_t queued = 1;
    // Answer bytes the connection may hold beyond its largest answer (the one being written).
    std::size_t answer_bytes = 0;
  };

  // Why a task does not run. Its `dropped` callback is told, from whichever thread dropped it.
  enum class Drop {
    Gone,     // its stream ended, or the connection was closed
    Stopped,  // the server is stopping
    Budget,   // the server's answer budget is spent
  };

  // What a stream's session and its task share: the session marks it gone when the stream ends,
  // and the queue marks it started just before the task runs.
  struct Ticket {
    std::atomic<bool> gone{false};
    std::atomic<bool> started{false};
  };

  class Hold;
  struct State;

  struct Task {
    std::function<void(Hold)> run;  // on a handler thread, with what the task holds of the budgets
    std::function<void(Drop)> dropped;
    std::shared_ptr<Ticket> ticket;  // none: the task lives as long as its connection
    // What the answer's size is remembered by (answer_kind, "GET /api/v1/phones/{id}"); empty for
    // a request not admitted yet or for no route, which reserves only what its refusal costs.
    std::string kind;
    // The rest of a request whose first part has run (its headers admitted, now its body served):
    // a stop lets it run, as the drain answers what is running.
    bool continues = false;
  };

  HandlerQueue(HandlerPool& pool, std::shared_ptr<AnswerBudget> server, Config config);
  ~HandlerQueue();
  HandlerQueue(const HandlerQueue&) = delete;
  HandlerQueue& operator=(const HandlerQueue&) = delete;

  // Queues `task`. False when the queue is full or closed; the task is then neither run nor dropped.
  // With `ran_here`, the task is work that never waits (it reads no database): when it may start
  // at once it runs on the calling thread, within the same budgets and checks, before this
  // returns, and `*ran_here` is set. Otherwise it waits and runs at the handler threads as any other.
  bool post(Task task, bool* ran_here = nullptr);
  // Every task that has not started is dropped (told why); none starts after this. Running tasks
  // go on.
  void close(Drop reason = Drop::Gone);
  // Looks at what waits again: starts what may start now and drops what may not (after the
  // server has begun to stop, everything that has not started).
  void wake();
  // A task of this kind would wait now: the connection's answers beyond its largest (the one
  // being written) leave no room for one more of what it reserves.
  bool spent_for(const std::string& kind) const;

  // What one task holds of the connection's and the server's budgets, from the moment it was given
  // to the threads until this is destroyed. Move it along with the answer. Its `set` teaches
  // the budget its kind's size; a task of an unknown kind that ends without one lets the next of
  // its kind be built.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    ~Hold();
    // The answer is built and holds `bytes` in memory; a refusal (`teaches` false) does not
    // teach its kind a size.
    void set(std::size_t bytes, bool teaches = true);
    // The request has been admitted and is now of `kind`: its reservation is made for that kind
    // at once when the budgets allow it, and the task goes on. False when it would have to wait
    // or be refused: nothing is held then, and the rest of the request is to be posted as a task
    // of that kind (Task::continues).
    bool become(const std::string& kind);
    // `bytes` of it have been written.
    void sent(std::size_t bytes);
    void reset() { *this = Hold(); }

   private:
    friend class HandlerQueue;
    Hold(std::shared_ptr<State> queue, std::size_t bytes, std::string kind, bool learns);
    std::shared_ptr<State> queue_;
    std::size_t bytes_ = 0;
    std::string kind_;
    bool learns_ = false;  // the one request of its unknown kind being built, until set
  };

 private:
  std::shared_ptr<State> state_;
};

// The bytes of answers the whole server holds in memory: reserved when a request is given to the
// handler threads, set to the answer's size when it is built, given back as it is written or when
// it is dropped. It also remembers how large the largest answer to each kind of request was, which
// is what a request of that kind reserves before its answer exists (an answer larger than any
// before it is charged in full once built: the next one of its kind reserves that). Never the last
// size: a small answer of the kind (a search that finds little) would let a client that asks for
// the whole list next have many of them built for the price of small ones. For the same reason a
// refusal (4xx, 5xx) teaches its kind nothing: anyone can have a list's route refused.
//
// Kinds are the router's routes, a closed set, so every size learnt stays known. A request not yet
// admitted (its token not looked at yet), or one for which there is no route, has the empty kind
// and reserves what a refusal costs (kRefusalBytes), whatever it asks for. A kind with no size known yet reserves the largest answer
// the server has built so far, and only one request of it is built in the whole server at a time:
// the others of that kind wait in their connections' queues until it is built (its size is learnt
// then, read or not) or ends without teaching, while every other kind goes on. Requests asked
// before any size is known thus cannot add up to more than one answer of each kind beyond the
// budget.
class AnswerBudget {
 public:
  // At most `limit` bytes held.
  explicit AnswerBudget(std::size_t limit) : limit_(limit) {}
  std::size_t held() const;
  std::size_t limit() const { return limit_; }

 private:
  friend class HandlerQueue;
  using Waiter = std::weak_ptr<HandlerQueue::State>;
  using Waiters = std::vector<Waiter>;

  enum class Verdict { Reserved, Waits, Refused };
  struct Reservation {
    Verdict verdict = Verdict::Waits;
    std::size_t bytes = 0;
    bool learns = false;  // the one request of its unknown kind being built
  };
  // What a request of `kind` may do now. A known kind reserves its largest size when `fits` (the
  // connection's own budget) allows it and the server's budget has room (one answer always may be
  // built while nothing is held); an unknown kind reserves the largest answer built so far and
  // becomes the one of its kind being built, unless another is, in which case `waiter` is woken
  // once that one is done. Both are decided under one lock, so no two queues take the same
  // unknown kind.
  Reservation reserve(const std::string& kind, const std::function<bool(std::size_t)>& fits, const Waiter& waiter);
  void change(std::size_t from, std::size_t to);
  // What a request of `kind` reserves now (see reserve).
  std::size_t estimate(const std::string& kind) const;
  std::size_t estimate_locked(const std::string& kind) const;
  // The answer to a request of `kind` is built with `bytes`; it `teaches` the kind its size unless
  // it is a refusal. When that request was the one of its kind being built, answers the queues to
  // wake (one of them takes its place when nothing was learnt).
  Waiters learn(const std::string& kind, std::size_t bytes, bool learner, bool teaches);
  // The one request of `kind` being built was dropped or ended without an answer: the kind is
  // still unknown, and answers the queues to wake (one of them takes its place).
  Waiters unlearnt(const std::string& kind);
  Waiters end_learning(const std::string& kind);  // with `mutex_` held

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  std::size_t largest_ = 0;  // the largest answer built so far, of any kind
  std::unordered_map<std::string, std::size_t> sizes_;
  // Unknown kinds with a request being built, and the queues whose requests of that kind wait.
  std::unordered_map<std::string, std::set<Waiter, std::owner_less<Waiter>>> learning_;
};

}  // namespace server::http
