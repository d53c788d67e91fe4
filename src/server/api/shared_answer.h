// One evaluation answering many requests of a route that must compute its figures afresh each
// time, as many arrive at once: a request that arrives while no evaluation has begun since its
// arrival waits for the next one to begin, and gets its answer. Every answer is therefore computed
// wholly after its request arrived, as its own evaluation would have been; nothing is kept between
// evaluations.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "server/http/message.h"

namespace server::api {

class SharedAnswer {
 public:
  using Evaluate = std::function<http::Response()>;
  using Deliver = std::function<void(const http::Response&)>;

  // Clients that ask again on their last answer send their next requests within a moment of one
  // another. A round that opens within this time of the last answers waits, up to its end, until
  // as many requests have joined as the last round had, so that they share it instead of the first
  // of them taking a round alone and the rest waiting for the one after. A request after a quiet
  // spell does not wait.
  static constexpr std::chrono::milliseconds kGathering{5};

  // At most `rounds` evaluations run at once; a request that finds them all running waits for the
  // first of them to end.
  explicit SharedAnswer(int rounds = 1) : rounds_(rounds < 1 ? 1 : rounds) {}

  // Gives `deliver` the response of an evaluation that begins after this call, exactly once. When
  // no round is gathering and fewer than the most run, this thread opens a round: it gathers,
  // runs `evaluate` for every request that joined meanwhile, delivers, and goes on with the next
  // round while requests wait and no other thread gathers for them. Otherwise the call returns at
  // once and another thread delivers later. An exception out of `evaluate` is that round's 500,
  // delivered to each of its requests; one out of a `deliver` is dropped, so it cannot keep the
  // others of its round from their answers.
  void join(const Evaluate& evaluate, Deliver deliver);

  // For a caller that must hold its thread until it has its answer: joins the round that is
  // gathering, if one is, and waits for it; or else runs `evaluate` for itself alone. It never
  // becomes the thread that runs the rounds of others, which could keep its own answer from being
  // sent for as long as requests keep arriving.
  http::Response wait(const Evaluate& evaluate);

 private:
  const int rounds_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Deliver> waiting_;
  bool gathering_ = false;
  int running_ = 0;
  std::size_t last_round_ = 0;                          // requests the last round answered
  std::chrono::steady_clock::time_point last_answers_;  // when it answered them
};

// The SharedAnswer of each route that shares its answers, for one server's requests.
class SharedAnswers {
 public:
  SharedAnswer& of(const void* route);

 private:
  std::mutex mutex_;
  std::map<const void*, std::unique_ptr<SharedAnswer>> answers_;
};

}  // namespace server::api
