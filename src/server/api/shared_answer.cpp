/*
 * Lets many requests share one evaluation by comparing stamps of the state it read. A request
 * looks first for a kept answer, then for a running evaluation with its own stamp, and only then
 * queues in waiting_ or evaluates. mutex_ guards that shared state but is not held during
 * evaluations, stamp readings or deliveries, so others can join meanwhile. The stamp is read
 * before the lookup because it stands for the moment of arrival.
 */
#include "server/api/shared_answer.h"

#include <exception>
#include <future>
#include <utility>

#include "db/db.h"
#include "server/api/api.h"

namespace server::api {

namespace {

// Nothing may escape from here: evaluate_round has put a pointer to its local Running into
// running_rounds_ and must go on to remove it.
http::Response evaluated(const SharedAnswer::Evaluate& evaluate) {
  try {
    return evaluate();
  } catch (...) {
    return escaped_error_response();
  }
}

std::optional<std::string> read_stamp(const SharedAnswer::Stamp& stamp) {
  if (!stamp) return std::nullopt;
  try {
    return stamp();
  } catch (...) {
    return std::nullopt;
  }
}

// A delivery that throws is dropped, so it cannot keep the others of its round from their answers.
void deliver_to(const SharedAnswer::Deliver& deliver, const http::Response& answer) {
  try {
    deliver(answer);
  } catch (...) {
  }
}

void deliver_all(const std::vector<SharedAnswer::Deliver>& requests, const http::Response& answer) {
  for (const auto& one : requests) deliver_to(one, answer);
}

}  // namespace

std::optional<http::Response> SharedAnswer::kept_for(const std::optional<std::string>& arrived) const {
  if (arrived && kept_ && kept_->stamp == *arrived) return kept_->answer;
  return std::nullopt;
}

// Moves from `deliver` only when it returns true, so after a false the caller can still queue it.
bool SharedAnswer::ride(const std::optional<std::string>& arrived, Deliver& deliver) {
  if (!arrived) return false;
  for (auto* running : running_rounds_) {
    if (running->stamp == *arrived) {
      running->riders.push_back(std::move(deliver));
      return true;
    }
  }
  return false;
}

http::Response SharedAnswer::evaluate_round(const Evaluate& evaluate, const Stamp& stamp, std::vector<Deliver>& riders) {
  // The evaluation's reading begins after `before` and ends before `after`: when the two agree,
  // it read the state both stand for.
  const auto before = read_stamp(stamp);
  Running running;
  std::list<Running*>::iterator registered;
  if (before) {
    running.stamp = *before;
    std::lock_guard lock(mutex_);
    registered = running_rounds_.insert(running_rounds_.end(), &running);
  }
  http::Response answer = evaluated(evaluate);
  if (!before) return answer;
  const auto after = read_stamp(stamp);
  std::lock_guard lock(mutex_);
  // Leaving the list and taking the riders happen under one lock, so no request can attach itself
  // after the swap and be left without an answer.
  running_rounds_.erase(registered);
  riders.swap(running.riders);
  // A commit during the evaluation makes the two readings differ; the answer still goes out but is
  // not kept.
  if (after == before && answer.status == 200) kept_ = Kept{*after, answer};
  return answer;
}

void SharedAnswer::join(const Evaluate& evaluate, Deliver deliver, const Stamp& stamp) {
  const auto arrived = read_stamp(stamp);
  {
    std::unique_lock lock(mutex_);
    if (auto kept = kept_for(arrived)) {
      lock.unlock();
      return deliver_to(deliver, *kept);
    }
    if (ride(arrived, deliver)) return;
    waiting_.push_back(std::move(deliver));
    if (gathering_ || running_ >= rounds_) {
      arrived_.notify_all();
      return;
    }
    gathering_ = true;
  }
  while (true) {
    std::vector<Deliver> round;
    {
      std::unique_lock lock(mutex_);
      // last_round_ starts at 0, so the very first round does not wait. After a round that
      // answered 8, this waits for 8 requests or until 5 ms past its answers, whichever comes
      // first.
      arrived_.wait_until(lock, last_answers_ + kGathering, [&] { return waiting_.size() >= last_round_; });
      round.swap(waiting_);
      gathering_ = false;
      ++running_;
    }
    // Everyone in `round` arrived before this point; whoever arrives from here on waits for another,
    // or rides along with this one when nothing was committed since it began.
    std::vector<Deliver> riders;
    const http::Response answer = evaluate_round(evaluate, stamp, riders);
    deliver_all(round, answer);
    deliver_all(riders, answer);
    std::lock_guard lock(mutex_);
    --running_;
    last_round_ = round.size() + riders.size();
    last_answers_ = std::chrono::steady_clock::now();
    // Requests left waiting while every round ran have no thread to open theirs but this one.
    if (waiting_.empty() || gathering_) return;
    // Claimed under the same lock as the check above, so no second thread starts gathering for
    // these requests.
    gathering_ = true;
  }
}

http::Response SharedAnswer::wait(const Evaluate& evaluate, const Stamp& stamp) {
  const auto arrived = read_stamp(stamp);
  std::promise<http::Response> answer;
  auto future = answer.get_future();
  Deliver deliver = [&answer](const http::Response& response) { answer.set_value(response); };
  bool joined = false;
  {
    std::lock_guard lock(mutex_);
    if (auto kept = kept_for(arrived)) return std::move(*kept);
    if (ride(arrived, deliver)) {
      joined = true;
    } else if (gathering_) {
      waiting_.push_back(std::move(deliver));
      // The gathering thread counts this request towards the size it waits for, so it must look
      // again.
      arrived_.notify_all();
      joined = true;
    }
  }
  if (joined) return future.get();
  std::vector<Deliver> riders;
  http::Response own = evaluate_round(evaluate, stamp, riders);
  deliver_all(riders, own);
  return own;
}

// The day is part of the stamp because midnight can change the figures without any commit. A mark
// "m7" on day D gives "m7@D".
std::optional<std::string> database_stamp(db::Pool& pool, std::time_t now) {
  std::tm local{};
  if (!localtime_r(&now, &local)) return std::nullopt;
  char day[16];
  if (std::strftime(day, sizeof day, "%Y-%m-%d", &local) == 0) return std::nullopt;
  try {
    return pool.contents_mark() + "@" + day;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Entries are never removed and each is held by pointer, so the reference stays good after the
// lock is released.
SharedAnswer& SharedAnswers::of(const void* route) {
  std::lock_guard lock(mutex_);
  auto& answer = answers_[route];
  if (!answer) answer = std::make_unique<SharedAnswer>();
  return *answer;
}

std::shared_ptr<SharedAnswers> make_shared_answers() { return std::make_shared<SharedAnswers>(); }

}  // namespace server::api
