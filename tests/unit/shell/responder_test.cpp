/*
 * Checks that a Responder passes on one answer and drops the rest, whether they come from the same
 * object, from a copy or from threads racing each other. The answers land in a ReplyBox, which
 * counts them, or in a bare lambda whose captured handle shows when the sink is freed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "fakes.h"

namespace shell {
namespace {

using testing::ReplyBox;
using testing::responder_into;

TEST(Responder, AnswersOnceWhateverComesAfter) {
  struct Case {
    const char* name;
    std::function<void(const Responder&)> answer;
    bool resolved;
  };
  const std::vector<Case> cases = {
      {"resolve then reject",
       [](const Responder& r) {
         r.resolve(1);
         r.reject("late");
       },
       true},
      {"reject then resolve",
       [](const Responder& r) {
         r.reject("first");
         r.resolve(2);
       },
       false},
      {"result twice",
       [](const Responder& r) {
         r(util::Result<Json>(Json(3)));
         r(util::fail("x"));
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto box = std::make_shared<ReplyBox>();
    Responder respond = responder_into(box);
    EXPECT_FALSE(respond.answered());
    c.answer(respond);
    EXPECT_TRUE(respond.answered());
    ASSERT_EQ(box->count(), 1u);
    EXPECT_EQ(box->only().ok(), c.resolved);
  }
}

TEST(Responder, CopiesShareTheOneAnswer) {
  auto box = std::make_shared<ReplyBox>();
  Responder first = responder_into(box);
  Responder copy = first;
  copy.reject("from the copy");
  first.resolve(1);
  EXPECT_TRUE(first.answered());
  EXPECT_EQ(box->only().error(), "from the copy");
}

TEST(Responder, ManyThreadsRacingGiveExactlyOneAnswer) {
  constexpr int kThreads = 16;
  for (int round = 0; round < 50; ++round) {
    auto box = std::make_shared<ReplyBox>();
    Responder respond = responder_into(box);
    // Holds the threads until all 16 have started; otherwise the early ones would be done before
    // the last began and there would be little racing.
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        // Odd threads resolve and even ones reject, so the two ways of answering compete as well.
        if (i % 2) {
          respond.resolve(i);
        } else {
          respond.reject("thread " + std::to_string(i));
        }
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(box->count(), 1u) << "round " << round;
  }
}

TEST(Responder, ADefaultResponderIgnoresAnswers) {
  Responder nobody;
  // With nobody to answer it counts as answered from the start, and the calls below must simply do
  // nothing.
  EXPECT_TRUE(nobody.answered());
  nobody.resolve(1);
  nobody.reject("x");
}

TEST(Responder, LetsGoOfItsSinkOnceAnswered) {
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  // The handle is moved into the sink, which then owns the only strong reference: `watch` expires
  // exactly when the sink is destroyed.
  Responder respond([held = std::move(held)](util::Result<Json>) {});
  Responder copy = respond;  // the page's call still holds a copy while the command runs
  respond.resolve(nullptr);
  EXPECT_TRUE(watch.expired()) << "the reply handle stayed alive after the answer";
}

}  // namespace
}  // namespace shell
