// The bytes of answers the whole server holds in memory, and the size each kind of request is
// counted at before its answer exists.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/http/handler_pool.h"

namespace server::http {

// What a request reserves before it is admitted: the most a refusal (a JSON error, a plain-text
// status) holds in memory.
inline constexpr std::size_t kRefusalBytes = 1024;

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
//
// Every request reserves and gives back on every server thread, so the bytes held and the sizes of
// the kinds already known are read and changed without a lock; only what concerns a kind not
// known yet (the one of it being built, the queues waiting for it) is decided under one.
class AnswerBudget {
 public:
  // At most `limit` bytes held.
  explicit AnswerBudget(std::size_t limit) : limit_(limit) {}
  std::size_t held() const { return held_.load(std::memory_order_relaxed); }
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
  // The answer to a request of `kind` is built with `bytes`; it `teaches` the kind its size unless
  // it is a refusal. When that request was the one of its kind being built, answers the queues to
  // wake (one of them takes its place when nothing was learnt).
  Waiters learn(const std::string& kind, std::size_t bytes, bool learner, bool teaches);
  // The one request of `kind` being built was dropped or ended without an answer: the kind is
  // still unknown, and answers the queues to wake (one of them takes its place).
  Waiters unlearnt(const std::string& kind);
  Waiters end_learning(const std::string& kind);  // with `mutex_` held

  // `bytes` more held, unless the server's budget has no room for them (one answer always may be
  // built while nothing is held); `fits` is the connection's own budget.
  Reservation take(std::size_t bytes, const std::function<bool(std::size_t)>& fits);

  // A kind whose size is known, with the largest answer of it built so far. Made once, when the
  // kind is first taught, and kept as long as the budget.
  struct Known {
    Known(std::string kind, std::size_t bytes) : kind(std::move(kind)), largest(bytes) {}
    const std::string kind;
    mutable std::atomic<std::size_t> largest;
  };
  const Known* find(const std::string& kind) const;  // without the lock
  std::optional<std::size_t> known_locked(const std::string& kind) const;
  void teach_locked(const std::string& kind, std::size_t bytes);

  const std::size_t limit_;
  std::atomic<std::size_t> held_{0};
  std::atomic<std::size_t> largest_{0};  // the largest answer built so far, of any kind
  // The known kinds, found by their hash without a lock: a slot, once filled, is never changed.
  // The router's routes fill a small part of it; kinds beyond kMostInTable (none the router makes)
  // are kept in `overflow_`, under the lock.
  static constexpr std::size_t kSlots = 256;
  static constexpr std::size_t kMostInTable = kSlots / 2;
  std::array<std::atomic<Known*>, kSlots> slots_{};
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Known>> owned_;              // the table's entries
  std::unordered_map<std::string, std::size_t> overflow_;  // kinds beyond the table's
  // Unknown kinds with a request being built, and the queues whose requests of that kind wait.
  std::unordered_map<std::string, std::set<Waiter, std::owner_less<Waiter>>> learning_;
};

}  // namespace server::http
