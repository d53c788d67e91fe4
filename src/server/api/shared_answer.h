// One evaluation answering many requests of a route that must give figures as they stand when
// each request arrives, as many arrive at once. A request gets the answer of an evaluation that
// begins after its arrival, or of one that sees exactly what such an evaluation would: one that
// began after the last commit before the arrival, on the same local day. The stamp of the route's
// state (the database's contents mark and the day) tells which: a request whose stamp is the one
// an evaluation in progress began with rides along with it, and a request whose stamp is the one
// taken before and after the last evaluation (nothing was committed while it ran) gets that answer.
// Without a stamp, every answer is computed wholly after its request arrived.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/http/message.h"

namespace db {
class Pool;
}

namespace server::api {

class SharedAnswer {
 public:
  using Evaluate = std::function<http::Response()>;
  using Deliver = std::function<void(const http::Response&)>;
  // The state an evaluation reads, read now: equal stamps mean equal answers. Empty when it cannot
  // be read, and then nothing is shared on its account.
  using Stamp = std::function<std::optional<std::string>()>;

  // Clients that ask again on their last answer send their next requests within a moment of one
  // another. A round that opens within this time of the last answers waits, up to its end, until
  // as many requests have joined as the last round had, so that they share it instead of the first
  // of them taking a round alone and the rest waiting for the one after. A request after a quiet
  // spell does not wait.
  static constexpr std::chrono::milliseconds kGathering{5};

  // At most `rounds` evaluations run at once; a request that finds them all running waits for the
  // first of them to end.
  explicit SharedAnswer(int rounds = 1) : rounds_(rounds < 1 ? 1 : rounds) {}

  // Gives `deliver` exactly once the response of an evaluation that begins after this call, or
  // one that `stamp` shows to be the same (see above); that of the last evaluation is delivered on
  // this thread before the call returns. Otherwise, when no round is gathering and fewer than the
  // most run, this thread opens a round: it gathers, runs `evaluate` for every request that joined
  // meanwhile, delivers, and goes on with the next round while requests wait and no other thread
  // gathers for them; or else the call returns at once and another thread delivers later. An
  // exception out of `evaluate` is that round's 500, delivered to each of its requests and kept
  // for none later; one out of a `deliver` is dropped, so it cannot keep the others of its round
  // from their answers. Every call of one SharedAnswer passes the same kind of stamp.
  void join(const Evaluate& evaluate, Deliver deliver, const Stamp& stamp = {});

  // For a caller that must hold its thread until it has its answer: takes the last evaluation's
  // answer or rides along with one in progress, as `join` does, or joins the round that is
  // gathering, if one is, and waits for it; or else runs `evaluate` for itself alone. It never
  // becomes the thread that runs the rounds of others, which could keep its own answer from being
  // sent for as long as requests keep arriving.
  http::Response wait(const Evaluate& evaluate, const Stamp& stamp = {});

 private:
  // An evaluation in progress that began with a known stamp, and the requests riding along.
  struct Running {
    std::string stamp;
    std::vector<Deliver> riders;
  };
  struct Kept {
    std::string stamp;
    http::Response answer;
  };

  // Runs `evaluate` between two readings of `stamp`; while it runs, requests under the first
  // reading's stamp may ride along. Keeps the answer when both readings agree and it is no
  // failure. Gives back the answer, and the riders in `riders`.
  http::Response evaluate_round(const Evaluate& evaluate, const Stamp& stamp, std::vector<Deliver>& riders);
  // Under mutex_: the kept answer for `arrived`, or else whether `deliver` now rides along.
  std::optional<http::Response> kept_for(const std::optional<std::string>& arrived) const;
  bool ride(const std::optional<std::string>& arrived, Deliver& deliver);

  const int rounds_;
  std::mutex mutex_;
  std::list<Running*> running_rounds_;
  std::optional<Kept> kept_;
  std::condition_variable arrived_;
  std::vector<Deliver> waiting_;
  bool gathering_ = false;
  int running_ = 0;
  std::size_t last_round_ = 0;                          // requests the last round answered
  std::chrono::steady_clock::time_point last_answers_;  // when it answered them
};

// The stamp of an evaluation that reads `pool` at `now`: its contents mark and the local day, the
// only clock the shared statements read ('now' with 'localtime', to the day). Empty when the mark
// cannot be read.
std::optional<std::string> database_stamp(db::Pool& pool, std::time_t now);

// The SharedAnswer of each route that shares its answers, for one server's requests.
class SharedAnswers {
 public:
  SharedAnswer& of(const void* route);

 private:
  std::mutex mutex_;
  std::map<const void*, std::unique_ptr<SharedAnswer>> answers_;
};

}  // namespace server::api
