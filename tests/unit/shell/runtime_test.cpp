#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>

#include "fakes.h"
#include "shell/bridge.h"
#include "shell/platform/platform.h"

namespace shell {
namespace {

using testing::pump_pending;
using testing::pump_until;

TEST(Runtime, HasAtLeastTwoWorkers) {
  EXPECT_GE(Runtime::default_thread_count(), 2u);
  Runtime runtime(3);
  EXPECT_EQ(runtime.thread_count(), 3u);
}

TEST(Runtime, RunsTasksOnSeveralWorkersAtOnce) {
  // Two tasks that each wait for the other can only finish when they run side by side.
  Runtime runtime(2);
  std::atomic<int> arrived{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < 2; ++i) {
    runtime.post([&] {
      ++arrived;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (arrived < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      if (arrived == 2) ++finished;
    });
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (finished < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(finished, 2);
}

TEST(Runtime, ATaskThatThrowsDoesNotStopTheWorkers) {
  Runtime runtime(1);
  std::atomic<bool> later{false};
  runtime.post([] { throw std::runtime_error("bad task"); });
  runtime.post([&] { later = true; });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!later && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(later);
}

TEST(Runtime, ClosingDoesNotHangOnATaskThatNeverReturns) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto started = std::chrono::steady_clock::now();
  {
    Runtime runtime(2);
    std::atomic<bool> running{false};
    runtime.post([release, &running] {
      running = true;
      while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!running) std::this_thread::yield();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  *release = true;  // let the detached worker finish before the process ends
}

TEST(Runtime, TheApplicationWaitsForItsTasksBeforeItsStateGoes) {
  // Under the sanitizers a task that outlived the application's state is a use after free.
  struct Counter {
    std::atomic<int> touched{0};
  };
  std::atomic<bool> started{false};
  auto counter = std::make_shared<Counter>();
  {
    App app;
    app.manage(counter);
    app.spawn([&app, &started] {
      started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      app.state<Counter>()->touched++;
      app.add_resource(std::make_shared<int>(1));
    });
    while (!started) std::this_thread::yield();
  }
  EXPECT_EQ(counter->touched, 1) << "the task did not finish before the application went";
}

TEST(MainThread, RunOnMainNeverRunsInline) {
  App app;
  bool ran = false;
  app.run_on_main([&] { ran = true; });
  EXPECT_FALSE(ran);
  pump_pending();
  EXPECT_TRUE(ran);
}

// The page's end of a call, as the web view has it, recording the thread of everything done to it
// and the text each answer crossed as.
struct RecordingPageReply final : platform::PageReply {
  std::shared_ptr<testing::ReplyBox> box;
  std::shared_ptr<std::atomic<std::thread::id>> ended_on;
  std::shared_ptr<std::vector<std::string>> texts = std::make_shared<std::vector<std::string>>();
  RecordingPageReply(std::shared_ptr<testing::ReplyBox> b, std::shared_ptr<std::atomic<std::thread::id>> e)
      : box(std::move(b)), ended_on(std::move(e)) {}
  ~RecordingPageReply() override { *ended_on = std::this_thread::get_id(); }
  void send(const util::Result<std::string>& json_text) override {
    std::lock_guard lock(box->mutex);
    if (json_text) {
      texts->push_back(*json_text);
      box->replies.push_back(Json::parse(*json_text));
    } else {
      box->replies.push_back(util::fail(json_text.error()));
    }
    box->threads.push_back(std::this_thread::get_id());
  }
};

// What the page receives is text it parses itself, so the key order the writer chose is the order
// the page sees; a reply written as text crosses unchanged.
TEST(MainThread, RepliesCrossAsTextInTheWritersKeyOrder) {
  struct Case {
    const char* name;
    std::function<void(const Responder&)> answer;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"value",
       [](const Responder& r) {
         r.resolve(Json{{"running", false}, {"port", 8443}, {"mdnsHost", nullptr}});
       },
       R"({"running":false,"port":8443,"mdnsHost":null})"},
      {"text", [](const Responder& r) { r.resolve_text(R"([{"z":1,"a":"ş"}])"); }, R"([{"z":1,"a":"ş"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto box = std::make_shared<testing::ReplyBox>();
    auto ended_on = std::make_shared<std::atomic<std::thread::id>>();
    auto page = std::make_unique<RecordingPageReply>(box, ended_on);
    auto texts = page->texts;
    Responder respond = platform::main_thread_responder(std::move(page));
    std::thread worker([&] { c.answer(respond); });
    worker.join();
    respond = Responder();
    ASSERT_TRUE(pump_until([&] { return box->count() == 1 && *ended_on != std::thread::id{}; }));
    ASSERT_EQ(texts->size(), 1u);
    EXPECT_EQ(texts->front(), c.text);
  }
}

// The command answers straight from its worker, as asynchronous commands do: carrying the answer
// to the main loop is the responder's work, the same responder the web view hands out.
TEST(MainThread, AnAsyncCommandRepliesThroughTheMainThread) {
  App app;
  const auto main_thread = std::this_thread::get_id();
  std::atomic<std::thread::id> body_thread{};
  std::atomic<bool> body_done{false};
  app.set_command_handler([&](App& a, Call& c) {
    a.spawn([&body_thread, &body_done, respond = c.respond] {
      body_thread = std::this_thread::get_id();
      respond.resolve("done");
      body_done = true;
    });
    return true;
  });
  auto box = std::make_shared<testing::ReplyBox>();
  auto ended_on = std::make_shared<std::atomic<std::thread::id>>();
  Call c;
  c.cmd = "save_sale";
  c.respond = platform::main_thread_responder(std::make_unique<RecordingPageReply>(box, ended_on));
  app.dispatch(std::move(c));

  // Until the main loop turns, the answer waits: nothing reaches the page from the worker.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!body_done && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_TRUE(body_done);
  EXPECT_EQ(box->count(), 0u) << "the answer reached the page off the main loop";

  ASSERT_TRUE(pump_until([&] { return box->count() == 1 && *ended_on != std::thread::id{}; }));
  EXPECT_EQ(box->only().value(), "done");
  EXPECT_NE(body_thread.load(), main_thread);
  EXPECT_EQ(box->threads.front(), main_thread);
  EXPECT_EQ(ended_on->load(), main_thread) << "the page's end of the call was dropped off the main loop";
}

TEST(MainThread, EmitsReachThePageInOrderThroughTheWindow) {
  testing::AppWithWindow fixture;
  std::thread worker([&] {
    for (std::uint32_t i = 1; i <= 3; ++i) fixture.app.emit(9, Json{{"n", i}});
  });
  worker.join();
  EXPECT_TRUE(fixture.window.scripts.empty()) << "touched the page off the main loop";
  pump_pending();
  ASSERT_EQ(fixture.window.scripts.size(), 3u);
  for (std::uint32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(fixture.window.scripts[i - 1], bridge::delivery_script(9, Json{{"n", i}}));
  }
}

}  // namespace
}  // namespace shell
