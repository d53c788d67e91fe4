#include "server/http/answer_budget.h"

#include <algorithm>

namespace server::http {

std::size_t AnswerBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

AnswerBudget::Reservation AnswerBudget::reserve(const std::string& kind, const std::function<bool(std::size_t)>& fits,
                                                const Waiter& waiter) {
  std::lock_guard lock(mutex_);
  Reservation reservation;
  const bool unknown = !kind.empty() && !sizes_.contains(kind);
  if (unknown) {
    if (const auto learning = learning_.find(kind); learning != learning_.end()) {
      learning->second.insert(waiter);
      return reservation;
    }
  }
  const auto bytes = estimate_locked(kind);
  if (!fits(bytes)) return reservation;  // waits until the connection's answers have been written
  if (held_ != 0 && held_ + bytes > limit_) {
    reservation.verdict = Verdict::Refused;
    return reservation;
  }
  held_ += bytes;
  reservation.verdict = Verdict::Reserved;
  reservation.bytes = bytes;
  if (unknown) {
    learning_.try_emplace(kind);
    reservation.learns = true;
  }
  return reservation;
}

void AnswerBudget::change(std::size_t from, std::size_t to) {
  std::lock_guard lock(mutex_);
  held_ = held_ - std::min(from, held_) + to;
}

std::size_t AnswerBudget::estimate(const std::string& kind) const {
  std::lock_guard lock(mutex_);
  return estimate_locked(kind);
}

std::size_t AnswerBudget::estimate_locked(const std::string& kind) const {
  if (kind.empty()) return kRefusalBytes;
  const auto found = sizes_.find(kind);
  return found == sizes_.end() ? largest_ : found->second;
}

AnswerBudget::Waiters AnswerBudget::learn(const std::string& kind, std::size_t bytes, bool learner, bool teaches) {
  std::lock_guard lock(mutex_);
  largest_ = std::max(largest_, bytes);
  if (teaches && !kind.empty()) {
    auto& largest = sizes_[kind];
    largest = std::max(largest, bytes);
  }
  return learner ? end_learning(kind) : Waiters();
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
