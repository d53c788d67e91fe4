// The dashboard's shared evaluations: an answer is never older than its request, a failure reaches
// every request of its round, and every request is answered once, whatever the interleaving. With
// a stamp of the database's contents and the day, an answer is given again, or shared with an
// evaluation in progress, only while nothing has been committed and the day is the same.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "frame_fixture.h"
#include "server/api/endpoints.h"
#include "server/api/shared_answer.h"
#include "support/programs.h"

namespace server_test {
namespace {

using server::api::Json;
using server::api::SharedAnswer;
using server::http::Response;
using namespace std::chrono_literals;

// Holds the evaluations that pass through it until it is opened, and says when one is held.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void wait_until_held(int count) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return held_ >= count; })) << "no evaluation reached the gate";
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool open_ = false;
};

// One request's answer, filled by its delivery.
struct Answered {
  std::promise<Response> promise;
  std::future<Response> future = promise.get_future();
  std::atomic<int> deliveries{0};
  SharedAnswer::Deliver deliver() {
    return [this](const Response& response) {
      if (deliveries++ == 0) promise.set_value(response);
    };
  }
  // The answer, failing the test instead of waiting forever for one that never comes.
  Response get() {
    if (future.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "a request was left without an answer";
      return server::http::empty(599);
    }
    return future.get();
  }
  bool ready() { return future.wait_for(0s) == std::future_status::ready; }
};

Json body(const Response& response) { return Json::parse(response.body_view()); }

// A stamp the test sets; empty stands for one that cannot be read.
struct FakeStamp {
  std::mutex mutex;
  std::optional<std::string> value;
  void set(std::optional<std::string> next) {
    std::lock_guard lock(mutex);
    value = std::move(next);
  }
  SharedAnswer::Stamp reader() {
    return [this] {
      std::lock_guard lock(mutex);
      return value;
    };
  }
};

// Inserts one cash row into the shop from a process of its own, through the sqlite3 program.
void commit_from_another_process(const std::filesystem::path& db, int amount) {
  const auto result =
      test_support::run_program({"sqlite3", db.string(),
                                 "INSERT INTO till_entries (direction, method, amount, ref_type, note) VALUES ('in', "
                                 "'cash', " +
                                     std::to_string(amount) + ", 'manual', 'x')"});
  ASSERT_EQ(result.status, 0) << result.output;
}

class SharedDashboard : public FrameTest {
 protected:
  SharedDashboard() {
    pair_device("Telefonum", "tok");
    route_ = server::api::match("/dashboard").routes.front();
  }

  SharedAnswer& shared() { return state_.shared_answers->of(route_); }

  // What the dashboard route answers, read now from the shop.
  Response dashboard_now() {
    auto answer = server::api::dashboard(db_.pool());
    return server::api::json_response(std::get<Json>(answer));
  }

  const server::api::Route* route_ = nullptr;
};

// The first evaluation reads the shop, then is held while cash comes into the till and three more
// requests arrive, two that join and one that waits on its thread. Each of them must see the cash;
// only the first request, which arrived before it, may not. With one round at a time the two that
// join share the next round; with two, the first of them has its own at once.
TEST_F(SharedDashboard, AWriteCommittedBeforeARequestIsInItsAnswer) {
  struct Case {
    int rounds;
    bool answered_while_held;
    int evaluations;
  };
  for (const auto& c : {Case{1, false, 3}, Case{2, true, 4}}) {
    SCOPED_TRACE(c.rounds);
    SharedAnswer answers(c.rounds);
    const Json cash_before = body(dashboard_now())["cash_balance"];
    const std::int64_t cash_after = (cash_before.is_null() ? 0 : cash_before.get<std::int64_t>()) + 500;
    Gate gate;
    std::atomic<int> evaluations{0};
    const SharedAnswer::Evaluate held_once = [&] {
      auto answer = dashboard_now();
      if (evaluations++ == 0) gate.pass();
      return answer;
    };
    Answered first;
    std::thread leader([&] { answers.join(held_once, first.deliver()); });
    gate.wait_until_held(1);
    db_.exec(
        "INSERT INTO till_entries (direction, method, amount, ref_type, note) VALUES ('in', 'cash', "
        "500, 'manual', 'x')");

    Answered joined, joined_too;
    answers.join(held_once, joined.deliver());
    EXPECT_EQ(joined.ready(), c.answered_while_held);
    answers.join(held_once, joined_too.deliver());
    std::future<Response> waited = std::async(std::launch::async, [&] { return answers.wait(held_once); });
    ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(body(waited.get())["cash_balance"], cash_after);

    gate.open();
    leader.join();
    EXPECT_EQ(body(first.get())["cash_balance"], cash_before);
    for (auto* later : {&joined, &joined_too}) {
      const auto answer = later->get();
      EXPECT_EQ(answer.status, 200);
      EXPECT_EQ(body(answer)["cash_balance"], cash_after);
      EXPECT_EQ(later->deliveries.load(), 1);
    }
    EXPECT_EQ(evaluations.load(), c.evaluations);
  }
}

// The same through the router, on the server's own shared answers of the route: a request that
// arrives while an evaluation that began before the write is held gets the write.
TEST_F(SharedDashboard, TheRoutersAnswersAreNeverOlderThanTheirRequest) {
  Gate gate;
  const SharedAnswer::Evaluate held = [&] {
    auto answer = dashboard_now();
    gate.pass();
    return answer;
  };
  Answered first;
  std::thread leader([&] { shared().join(held, first.deliver()); });
  gate.wait_until_held(1);
  db_.exec(
      "INSERT INTO till_entries (direction, method, amount, ref_type, note) VALUES ('in', 'cash', 500, 'manual', 'x')");
  std::future<Response> async_route = std::async(std::launch::async, [&] {
    std::promise<Response> answer;
    router_.serve_async(authorized("GET", "/api/v1/dashboard", "tok"),
                        [&](Response response) { answer.set_value(std::move(response)); });
    return answer.get_future().get();
  });
  std::future<Response> waiting_route =
      std::async(std::launch::async, [&] { return serve(authorized("GET", "/api/v1/dashboard", "tok")); });
  // The one that waits on its thread reads alone; the other waits for the held round to end.
  ASSERT_EQ(waiting_route.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(body(waiting_route.get())["cash_balance"], 500);
  gate.open();
  leader.join();
  EXPECT_EQ(body(first.get())["cash_balance"], nullptr);
  ASSERT_EQ(async_route.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(body(async_route.get())["cash_balance"], 500);
}

// The round after a held one fails: every request of it gets the failure, the round before keeps
// its answer, and the next request evaluates again as if nothing had happened.
TEST_F(SharedDashboard, AFailureReachesEveryRequestOfItsRound) {
  struct Case {
    const char* name;
    std::function<Response()> failing;
    std::uint16_t status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"thrown", []() -> Response { throw std::runtime_error("disk I/O error"); }, 500, "disk I/O error"},
      {"answered",
       [] {
         return server::api::error_response({"Ozet okunamadi: database is locked", 500});
       },
       500, "Ozet okunamadi: database is locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate;
    std::atomic<int> evaluations{0};
    const SharedAnswer::Evaluate evaluate = [&] {
      const int n = evaluations++;
      if (n == 0) {
        gate.pass();
        return dashboard_now();
      }
      if (n == 1) return c.failing();
      return dashboard_now();
    };
    SharedAnswer answers(1);
    Answered first;
    std::thread leader([&] { answers.join(evaluate, first.deliver()); });
    gate.wait_until_held(1);
    std::vector<std::unique_ptr<Answered>> round(4);
    for (auto& one : round) {
      one = std::make_unique<Answered>();
      answers.join(evaluate, one->deliver());
      EXPECT_FALSE(one->ready());
    }
    gate.open();
    leader.join();
    EXPECT_EQ(first.get().status, 200);
    for (auto& one : round) {
      const auto answer = one->get();
      EXPECT_EQ(answer.status, c.status);
      EXPECT_EQ(body(answer), Json({{"error", c.error}}));
      EXPECT_EQ(one->deliveries.load(), 1);
    }
    Answered after;
    answers.join(evaluate, after.deliver());
    EXPECT_EQ(after.get().status, 200);
    EXPECT_EQ(evaluations.load(), 3);
  }
}

// A delivery that throws does not keep the rest of its round from their answers.
TEST_F(SharedDashboard, AThrowingDeliveryLeavesTheOthersAnswered) {
  Gate gate;
  std::atomic<int> evaluations{0};
  const SharedAnswer::Evaluate evaluate = [&] {
    if (evaluations++ == 0) gate.pass();
    return dashboard_now();
  };
  SharedAnswer answers(1);
  Answered first;
  std::thread leader([&] { answers.join(evaluate, first.deliver()); });
  gate.wait_until_held(1);
  Answered before, after;
  answers.join(evaluate, before.deliver());
  answers.join(evaluate, [](const Response&) { throw std::runtime_error("connection gone"); });
  answers.join(evaluate, after.deliver());
  gate.open();
  leader.join();
  EXPECT_EQ(before.get().status, 200);
  EXPECT_EQ(after.get().status, 200);
}

// Many threads asking at once, by both ways in, whatever the number of rounds at once: every request
// is answered exactly once, and once they are done nothing is left running, so the next request is
// evaluated afresh.
TEST_F(SharedDashboard, EveryRequestIsAnsweredOnceUnderContention) {
  constexpr int kThreads = 8;
  constexpr int kEach = 60;
  for (const int rounds : {1, 2, 4}) {
    SCOPED_TRACE(rounds);
    SharedAnswer answers(rounds);
    std::atomic<int> evaluations{0};
    std::atomic<int> state{0};
    const SharedAnswer::Evaluate evaluate = [&] {
      ++evaluations;
      return server::http::plain_text(200, std::to_string(state.load()));
    };
    std::vector<std::vector<std::unique_ptr<Answered>>> asked(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          auto one = std::make_unique<Answered>();
          const int seen_before = ++state;
          if (i % 3 == 0) {
            one->deliver()(answers.wait(evaluate));
          } else {
            answers.join(evaluate, one->deliver());
          }
          asked[t].push_back(std::move(one));
          // Nothing this thread did before asking may be missing from the answer.
          const auto& got = asked[t].back();
          if (got->ready()) {
            EXPECT_GE(std::stoi(std::string(got->future.get().body_view())), seen_before);
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
    int answered = 0;
    for (auto& list : asked) {
      for (auto& one : list) {
        EXPECT_EQ(one->deliveries.load(), 1);
        answered += one->deliveries.load();
      }
    }
    EXPECT_EQ(answered, kThreads * kEach);
    const int before = evaluations.load();
    Answered next;
    answers.join(evaluate, next.deliver());
    EXPECT_EQ(next.get().status, 200);
    EXPECT_EQ(evaluations.load(), before + 1);
  }
}

// A caller that waits on its thread evaluates alone when nothing runs, and never becomes the one
// that runs the others' rounds: a request arriving while it evaluates is not held behind it.
TEST_F(SharedDashboard, AWaitingCallerNeverRunsTheRoundsOfOthers) {
  Gate gate;
  const SharedAnswer::Evaluate held = [&] {
    gate.pass();
    return dashboard_now();
  };
  std::future<Response> waited = std::async(std::launch::async, [&] { return shared().wait(held); });
  gate.wait_until_held(1);
  Answered other;
  shared().join([&] { return dashboard_now(); }, other.deliver());
  EXPECT_TRUE(other.ready()) << "the request waited for the evaluation of a caller that had its own";
  EXPECT_EQ(other.get().status, 200);
  gate.open();
  ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waited.get().status, 200);
}

// Through the router, the shared route answers as the unshared path does, and every other route
// answers before serve_async returns.
TEST_F(SharedDashboard, TheRouterAnswersAsynchronouslyAsItDoesAtOnce) {
  db_.exec(
      "INSERT INTO till_entries (direction, method, amount, ref_type, note) VALUES ('in', 'cash', 700, 'manual', 'x')");
  struct Case {
    std::string method;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/v1/dashboard"},
      {"HEAD", "/api/v1/dashboard"},
      {"POST", "/api/v1/dashboard"},
      {"GET", "/api/v1/ping"},
      {"GET", "/api/v1/nothing"},
      {"GET", "/api/v1/till/summary"},
      {"GET", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const auto request = authorized(c.method, c.target, "tok");
    const auto at_once = serve(request);
    Answered later;
    auto admitted = request;
    const auto admission = router_.admit(request);
    ASSERT_FALSE(admission.refused);
    admitted.authenticated = admission.device;
    router_.serve_async(admitted, [deliver = later.deliver()](Response response) { deliver(response); });
    EXPECT_TRUE(later.ready());
    const auto answer = later.get();
    EXPECT_EQ(answer.status, at_once.status);
    EXPECT_EQ(answer.body_view(), at_once.body_view());
    EXPECT_EQ(later.deliveries.load(), 1);
  }
  EXPECT_EQ(body(serve(authorized("GET", "/api/v1/dashboard", "tok")))["cash_balance"], 700);
}

// Requests one after another, each after the stamp is set as the case says: an answer is given
// again only for the stamp it was kept with, and only when the stamp stood through its evaluation
// and it was no failure. The same by both ways in.
TEST_F(SharedDashboard, AnAnswerIsGivenAgainOnlyForTheStampItWasReadUnder) {
  struct Step {
    std::optional<std::string> stamp;  // before the request
    std::string answer;                // the evaluation that answers it, by number
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int fails = 0;  // this evaluation throws
    int moves = 0;  // during this evaluation the stamp turns to "moved"
  };
  const std::vector<Case> cases = {
      {"unchanged", {{"a", "1"}, {"a", "1"}, {"a", "1"}}},
      {"changed between requests", {{"a", "1"}, {"b", "2"}, {"b", "2"}, {"a", "3"}}},
      {"no stamp", {{std::nullopt, "1"}, {std::nullopt, "2"}, {std::nullopt, "3"}}},
      {"stamp lost", {{"a", "1"}, {std::nullopt, "2"}, {"a", "1"}}},
      {"changed while evaluating", {{"a", "1"}, {"moved", "2"}, {"moved", "2"}}, 0, 1},
      {"a failure", {{"a", "failed"}, {"a", "2"}, {"a", "2"}}, 1},
  };
  for (const bool waiting : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (waiting ? ", waiting" : ", joining"));
      SharedAnswer answers(1);
      FakeStamp stamp;
      int evaluations = 0;
      const SharedAnswer::Evaluate evaluate = [&] {
        const int n = ++evaluations;
        if (n == c.moves) stamp.set("moved");
        if (n == c.fails) throw std::runtime_error("failed");
        return server::http::plain_text(200, std::to_string(n));
      };
      for (const auto& step : c.steps) {
        stamp.set(step.stamp);
        Answered one;
        if (waiting) {
          one.deliver()(answers.wait(evaluate, stamp.reader()));
        } else {
          answers.join(evaluate, one.deliver(), stamp.reader());
        }
        ASSERT_TRUE(one.ready()) << "a lone request is answered before its call returns";
        const auto answer = one.get();
        EXPECT_EQ(step.answer == "failed" ? body(answer)["error"].get<std::string>() : std::string(answer.body_view()),
                  step.answer);
      }
    }
  }
}

// An evaluation held at the gate began under stamp "a". A request under "a" rides along with it and
// gets its answer when it ends; one under "b" (something was committed since it began) waits for
// the next evaluation, and so does one without a stamp. The same holds for the evaluation of a
// caller that waits on its thread: a request under its stamp rides along with it too.
TEST_F(SharedDashboard, OnlyARequestUnderTheSameStampRidesAlongWithAnEvaluation) {
  const auto fixed = [](const char* value) -> SharedAnswer::Stamp {
    return [value] { return std::optional<std::string>(value); };
  };
  for (const bool leader_waits : {false, true}) {
    SCOPED_TRACE(leader_waits ? "the evaluation of a waiting caller" : "a round");
    Gate gate;
    std::atomic<int> evaluations{0};
    const SharedAnswer::Evaluate evaluate = [&] {
      const int n = ++evaluations;
      if (n == 1) gate.pass();
      return server::http::plain_text(200, std::to_string(n));
    };
    SharedAnswer answers(1);
    Answered first;
    std::thread leader([&] {
      if (leader_waits) {
        first.deliver()(answers.wait(evaluate, fixed("a")));
      } else {
        answers.join(evaluate, first.deliver(), fixed("a"));
      }
    });
    gate.wait_until_held(1);
    Answered rider, later, unstamped;
    answers.join(evaluate, rider.deliver(), fixed("a"));
    answers.join(evaluate, later.deliver(), fixed("b"));
    answers.join(evaluate, unstamped.deliver());
    EXPECT_FALSE(rider.ready());
    // A waiting caller's evaluation is no round: the others each have one of their own at once.
    EXPECT_EQ(later.ready(), leader_waits);
    EXPECT_EQ(unstamped.ready(), leader_waits);
    gate.open();
    leader.join();
    EXPECT_EQ(first.get().body_view(), "1");
    EXPECT_EQ(rider.get().body_view(), "1");
    EXPECT_EQ(later.get().body_view(), "2");
    EXPECT_EQ(unstamped.get().body_view(), leader_waits ? "3" : "2");
    EXPECT_EQ(evaluations.load(), leader_waits ? 3 : 2);
  }
}

// The stamp of the real shop: it stands while nothing is committed (reads included) and the day is
// the same, and turns with a commit by another connection of this process, with one by another
// process, with the day, and with another pool on the same file.
TEST_F(SharedDashboard, TheDatabaseStampTurnsWithEveryCommitAndDay) {
  using server::api::database_stamp;
  auto pool = db_.pool();
  std::tm noon{};
  noon.tm_year = 2024 - 1900;
  noon.tm_mon = 6;
  noon.tm_mday = 31;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  const std::time_t at_noon = std::mktime(&noon);
  const auto first = database_stamp(*pool, at_noon);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(database_stamp(*pool, at_noon), first);
  EXPECT_EQ(database_stamp(*pool, at_noon + 11 * 3600), first) << "the same day";
  EXPECT_NE(database_stamp(*pool, at_noon + 12 * 3600), first) << "the next day";
  EXPECT_EQ(db_.scalar("SELECT COUNT(*) FROM till_entries"), 0);
  EXPECT_EQ(database_stamp(*pool, at_noon), first) << "a read commits nothing";

  db_.exec("INSERT INTO till_entries (direction, method, amount, ref_type, note) VALUES ('in', 'cash', 5, 'manual', 'x')");
  const auto second = database_stamp(*pool, at_noon);
  EXPECT_NE(second, first) << "a commit on another connection";
  EXPECT_EQ(database_stamp(*pool, at_noon), second);

  commit_from_another_process(db_.db_file(), 7);
  const auto third = database_stamp(*pool, at_noon);
  EXPECT_NE(third, second) << "a commit by another process";

  auto other = db::Pool::open(db_.db_file());
  EXPECT_NE(database_stamp(*other, at_noon), third) << "another pool";
}

// Through the router, on the real shop and its real stamp: once an answer is kept, every commit
// before a request, from this process or another, is in that request's answer, by both ways in.
TEST_F(SharedDashboard, AKeptAnswerNeverHidesACommit) {
  const auto both_ways = [&] {
    const Json at_once = body(serve(authorized("GET", "/api/v1/dashboard", "tok")))["cash_balance"];
    std::promise<Response> later;
    router_.serve_async(authorized("GET", "/api/v1/dashboard", "tok"),
                        [&](Response response) { later.set_value(std::move(response)); });
    auto answer = later.get_future();
    EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(body(answer.get())["cash_balance"], at_once);
    return at_once;
  };
  EXPECT_EQ(both_ways(), nullptr);
  EXPECT_EQ(both_ways(), nullptr);
  db_.exec(
      "INSERT INTO till_entries (direction, method, amount, ref_type, note) VALUES ('in', 'cash', 500, 'manual', 'x')");
  EXPECT_EQ(both_ways(), 500);
  commit_from_another_process(db_.db_file(), 300);
  EXPECT_EQ(both_ways(), 800);
  EXPECT_EQ(both_ways(), 800);
}

// The same guarantee as the first test, now with the route's real stamp: while an evaluation that
// began before a commit is held, requests that arrive after the commit neither ride along with it
// nor get an answer kept before it. A request after them, with nothing committed since, is given
// the last answer again without a new evaluation.
TEST_F(SharedDashboard, ACommitDuringAnEvaluationKeepsLaterRequestsOffIt) {
  Gate gate;
  std::atomic<int> evaluations{0};
  const SharedAnswer::Evaluate held_once = [&] {
    auto answer = dashboard_now();
    if (evaluations++ == 1) gate.pass();
    return answer;
  };
  auto pool = db_.pool();
  const SharedAnswer::Stamp stamp = [&] { return server::api::database_stamp(*pool, std::time(nullptr)); };
  SharedAnswer answers(1);
  Answered kept;
  answers.join(held_once, kept.deliver(), stamp);
  EXPECT_EQ(body(kept.get())["cash_balance"], nullptr);

  db_.exec(
      "INSERT INTO till_entries (direction, method, amount, ref_type, note) VALUES ('in', 'cash', 500, 'manual', 'x')");
  Answered first;
  std::thread leader([&] { answers.join(held_once, first.deliver(), stamp); });
  gate.wait_until_held(1);
  db_.exec(
      "INSERT INTO till_entries (direction, method, amount, ref_type, note) VALUES ('in', 'cash', 200, 'manual', 'x')");
  Answered joined;
  answers.join(held_once, joined.deliver(), stamp);
  std::future<Response> waited = std::async(std::launch::async, [&] { return answers.wait(held_once, stamp); });
  ASSERT_EQ(waited.wait_for(10s), std::future_status::ready) << "the waiting caller rode along or waited";
  EXPECT_EQ(body(waited.get())["cash_balance"], 700);
  gate.open();
  leader.join();
  EXPECT_EQ(body(first.get())["cash_balance"], 500);
  EXPECT_EQ(body(joined.get())["cash_balance"], 700);

  const int before = evaluations.load();
  Answered again;
  answers.join(held_once, again.deliver(), stamp);
  EXPECT_EQ(body(again.get())["cash_balance"], 700);
  EXPECT_EQ(evaluations.load(), before) << "nothing was committed since the last evaluation";
}

// Closing the shop database and loading it again gives a new pool, whose watcher counts SQLite's
// data_version afresh, through the numbers the old pool's watcher had reached. An answer kept under
// the old pool stays kept while every later evaluation is overtaken by a sale at the desk (none of
// them is kept), so it must never pass for one of the new pool's, whatever number the new count
// reaches: each answer holds every commit made before its request.
TEST_F(SharedDashboard, AnAnswerKeptBeforeTheShopIsLoadedAgainIsNeverGivenAfterIt) {
  const SharedAnswer::Stamp stamp = [&] { return server::api::database_stamp(*db_.pool(), std::time(nullptr)); };
  std::int64_t cash = 0;
  const auto pay_in = [&](std::int64_t amount) {
    db_.exec("INSERT INTO till_entries (direction, method, amount, ref_type, note) VALUES ('in', 'cash', " +
             std::to_string(amount) + ", 'manual', 'x')");
    cash += amount;
  };
  // The watcher's count goes up by one for each reading that follows a commit.
  for (int i = 0; i < 4; ++i) {
    pay_in(100);
    ASSERT_TRUE(stamp().has_value());
  }
  SharedAnswer answers(1);
  std::atomic<int> evaluations{0};
  const SharedAnswer::Evaluate read_now = [&] {
    ++evaluations;
    return dashboard_now();
  };
  EXPECT_EQ(body(answers.wait(read_now, stamp))["cash_balance"], cash);
  EXPECT_EQ(body(answers.wait(read_now, stamp))["cash_balance"], cash);
  ASSERT_EQ(evaluations.load(), 1) << "the first answer was not kept";

  ASSERT_TRUE(shell::sql::close(db_.registry(), std::string(test_support::kShopUrl)));
  auto loaded = db_.load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const SharedAnswer::Evaluate overtaken = [&] {
    auto answer = read_now();
    pay_in(1);
    return answer;
  };
  for (int request = 0; request < 12; ++request) {
    const std::int64_t committed = cash;
    EXPECT_EQ(body(answers.wait(overtaken, stamp))["cash_balance"], committed) << "request " << request;
  }
  EXPECT_EQ(evaluations.load(), 13);
}

}  // namespace
}  // namespace server_test
