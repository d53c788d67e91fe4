#include "server/api/shared_answer.h"

#include <exception>
#include <future>

#include "server/api/api.h"

namespace server::api {

namespace {

http::Response evaluated(const SharedAnswer::Evaluate& evaluate) {
  try {
    return evaluate();
  } catch (const std::exception& failure) {
    return error_response({failure.what(), 500});
  } catch (...) {
    return error_response({"Beklenmeyen hata.", 500});
  }
}

}  // namespace

void SharedAnswer::join(const Evaluate& evaluate, Deliver deliver) {
  {
    std::lock_guard lock(mutex_);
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
      arrived_.wait_until(lock, last_answers_ + kGathering, [&] { return waiting_.size() >= last_round_; });
      round.swap(waiting_);
      gathering_ = false;
      ++running_;
    }
    // Everyone in `round` arrived before this point; whoever arrives from here on waits for another.
    const http::Response answer = evaluated(evaluate);
    for (auto& one : round) {
      try {
        one(answer);
      } catch (...) {
      }
    }
    std::lock_guard lock(mutex_);
    --running_;
    last_round_ = round.size();
    last_answers_ = std::chrono::steady_clock::now();
    // Requests left waiting while every round ran have no thread to open theirs but this one.
    if (waiting_.empty() || gathering_) return;
    gathering_ = true;
  }
}

http::Response SharedAnswer::wait(const Evaluate& evaluate) {
  std::promise<http::Response> answer;
  auto future = answer.get_future();
  bool joined = false;
  {
    std::lock_guard lock(mutex_);
    if (gathering_) {
      waiting_.push_back([&answer](const http::Response& response) { answer.set_value(response); });
      arrived_.notify_all();
      joined = true;
    }
  }
  return joined ? future.get() : evaluated(evaluate);
}

SharedAnswer& SharedAnswers::of(const void* route) {
  std::lock_guard lock(mutex_);
  auto& answer = answers_[route];
  if (!answer) answer = std::make_unique<SharedAnswer>();
  return *answer;
}

std::shared_ptr<SharedAnswers> make_shared_answers() { return std::make_shared<SharedAnswers>(); }

}  // namespace server::api
