/*
 * Keeps one count of the answer bytes held across the server, and charges a request in advance by
 * the largest earlier answer of its kind. A known kind is looked up without a lock and its size
 * added to the count by compare-and-exchange. An unknown kind goes through the mutex, where one
 * request becomes its learner and others leave their queue to be woken. When the learner's answer
 * is built or abandoned, those queues go back to the caller to wake.
 */
#include "server/http/answer_budget.h"

#include <algorithm>

namespace server::http {

namespace {

// A failed exchange reloads `now`, so the loop ends once the stored value is at least `bytes`, and
// racing callers cannot lower it.
void raise_to(std::atomic<std::size_t>& largest, std::size_t bytes) {
  auto now = largest.load(std::memory_order_relaxed);
  while (now < bytes && !largest.compare_exchange_weak(now, bytes, std::memory_order_relaxed)) {
  }
}

}  // namespace

AnswerBudget::Reservation AnswerBudget::take(std::size_t bytes, const std::function<bool(std::size_t)>& fits) {
  Reservation reservation;
  if (!fits(bytes)) return reservation;  // waits until the connection's answers have been written
  auto now = held_.load(std::memory_order_relaxed);
  do {
    // With a limit of 100 and nothing held, a request for 150 passes; the next is then refused
    // until enough is given back.
    if (now != 0 && now + bytes > limit_) {
      reservation.verdict = Verdict::Refused;
      return reservation;
    }
  } while (!held_.compare_exchange_weak(now, now + bytes, std::memory_order_acq_rel, std::memory_order_relaxed));
  reservation.verdict = Verdict::Reserved;
  reservation.bytes = bytes;
  return reservation;
}

AnswerBudget::Reservation AnswerBudget::reserve(const std::string& kind, const std::function<bool(std::size_t)>& fits,
                                                const Waiter& waiter) {
  if (kind.empty()) return take(kRefusalBytes, fits);
  if (const auto* known = find(kind)) return take(known->largest.load(std::memory_order_relaxed), fits);
  std::lock_guard lock(mutex_);
  // Taught meanwhile, or kept beyond the table.
  if (const auto bytes = known_locked(kind)) return take(*bytes, fits);
  if (const auto learning = learning_.find(kind); learning != learning_.end()) {
    learning->second.insert(waiter);
    return {};
  }
  // `fits` runs under `mutex_` here, so it must not call back into the budget. Unless bytes are
  // reserved, the kind gets no learner and another queue may still take that role.
  auto reservation = take(largest_.load(std::memory_order_relaxed), fits);
  if (reservation.verdict == Verdict::Reserved) {
    learning_.try_emplace(kind);
    reservation.learns = true;
  }
  return reservation;
}

// Swaps one charge for another in a single step, without testing the limit: 500 held, from 300 to
// 120, leaves 320. The clamp keeps the unsigned count from wrapping.
void AnswerBudget::change(std::size_t from, std::size_t to) {
  auto now = held_.load(std::memory_order_relaxed);
  while (!held_.compare_exchange_weak(now, now - std::min(from, now) + to, std::memory_order_acq_rel,
                                      std::memory_order_relaxed)) {
  }
}

std::size_t AnswerBudget::estimate(const std::string& kind) const {
  if (kind.empty()) return kRefusalBytes;
  if (const auto* known = find(kind)) return known->largest.load(std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  return known_locked(kind).value_or(largest_.load(std::memory_order_relaxed));
}

const AnswerBudget::Known* AnswerBudget::find(const std::string& kind) const {
  const auto hash = std::hash<std::string>{}(kind);
  for (std::size_t probe = 0; probe < kSlots; ++probe) {
    const auto* known = slots_[(hash + probe) % kSlots].load(std::memory_order_acquire);
    // Slots are never emptied, so a free one proves the kind is not in the table. A probe that
    // starts at slot 255 goes on at slot 0.
    if (known == nullptr) return nullptr;
    if (known->kind == kind) return known;
  }
  return nullptr;
}

std::optional<std::size_t> AnswerBudget::known_locked(const std::string& kind) const {
  if (const auto* known = find(kind)) return known->largest.load(std::memory_order_relaxed);
  if (const auto kept = overflow_.find(kind); kept != overflow_.end()) return kept->second;
  return std::nullopt;
}

void AnswerBudget::teach_locked(const std::string& kind, std::size_t bytes) {
  if (const auto* known = find(kind)) return raise_to(known->largest, bytes);
  if (const auto kept = overflow_.find(kind); kept != overflow_.end() || owned_.size() >= kMostInTable) {
    auto& largest = overflow_[kind];
    largest = std::max(largest, bytes);
    return;
  }
  // Filled in before it is published: a reader that finds it finds its size.
  owned_.push_back(std::make_unique<Known>(kind, bytes));
  const auto hash = std::hash<std::string>{}(kind);
  // Needs no bound, since at most 128 of the 256 slots are ever filled.
  for (std::size_t probe = 0;; ++probe) {
    auto& slot = slots_[(hash + probe) % kSlots];
    if (slot.load(std::memory_order_relaxed) == nullptr) {
      slot.store(owned_.back().get(), std::memory_order_release);
      return;
    }
  }
}

AnswerBudget::Waiters AnswerBudget::learn(const std::string& kind, std::size_t bytes, bool learner, bool teaches) {
  raise_to(largest_, bytes);
  if (teaches && !kind.empty()) {
    if (const auto* known = find(kind)) {
      raise_to(known->largest, bytes);
    } else {
      std::lock_guard lock(mutex_);
      teach_locked(kind, bytes);
    }
  }
  // A taught size is stored before the waiters are released, so a woken queue finds it instead of
  // becoming the learner again.
  if (!learner) return {};
  std::lock_guard lock(mutex_);
  return end_learning(kind);
}

AnswerBudget::Waiters AnswerBudget::unlearnt(const std::string& kind) {
  std::lock_guard lock(mutex_);
  return end_learning(kind);
}

AnswerBudget::Waiters AnswerBudget::end_learning(const std::string& kind) {
  Waiters waiters;
  if (const auto learning = learning_.find(kind); learning != learning_.end()) {
    waiters.assign(learning->second.begin(), learning->second.end());
    learning_.erase(learning);
  }
  return waiters;
}

}  // namespace server::http
