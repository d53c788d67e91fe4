/*
 * Exercises the handler that app::command_table builds from entries of a name, a run mode and a
 * body. The fixture's call() wraps a promise in the Responder, passes a shell::Call to the handler
 * and hands back an Outcome, from which a test reads whether the call was taken and what came
 * back. text_of() flattens success, argument errors and thrown exceptions into strings that can be
 * compared. Tests about timing build their Call by hand, because call() itself waits for the reply
 * and would hide a late one.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/command_table.h"

namespace {

using shell::Json;

// One call through a handler: whether the handler took it, and the reply once it comes.
struct Outcome {
  bool taken = false;
  // Shared with the responder, so both still see one flag after the Outcome is moved, and atomic
  // because an async reply sets it from another thread.
  std::shared_ptr<std::atomic<bool>> answered = std::make_shared<std::atomic<bool>>(false);
  // Can be read once: get() leaves the future without a value to give.
  std::future<util::Result<Json>> reply;
  // Stays the default id, which names no thread, unless the reply came within call()'s ten
  // seconds.
  std::thread::id replied_on;
};

class CommandTable : public ::testing::Test {
 protected:
  Outcome call(const shell::CommandHandler& handler, std::string name, std::string payload = "{}") {
    // On the heap because the responder may run on another thread after call() has given up
    // waiting; a std::promise also cannot be copied, while a lambda holding a shared_ptr can.
    auto promise = std::make_shared<std::promise<util::Result<Json>>>();
    auto replied_on = std::make_shared<std::thread::id>();
    Outcome outcome;
    outcome.reply = promise->get_future();
    shell::Call c{std::move(name), Json::parse(payload),
                  shell::Responder([promise, replied_on, answered = outcome.answered](util::Result<Json> r) {
                    *replied_on = std::this_thread::get_id();
                    *answered = true;
                    // Must come last: it makes the future ready, so whoever waited on it also sees
                    // the thread id and the flag written above.
                    promise->set_value(std::move(r));
                  })};
    outcome.taken = handler(app_, c);
    // A declined call skips the wait, so the names that match nothing cost no ten seconds each.
    // The thread id is read only once the future is ready, since before that the responder may
    // still be writing it.
    if (outcome.taken && outcome.reply.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
      outcome.replied_on = *replied_on;
    }
    return outcome;
  }

  shell::App app_;
};

std::string text_of(util::Result<Json> reply) { return reply ? reply->dump() : "failure: " + reply.error(); }

TEST_F(CommandTable, MatchesNamesExactly) {
  const auto handler = app::command_table(
      {{"get_shop_profile", app::Runs::Sync, [](shell::App&, const app::ArgReader&) -> util::Result<Json> {
          return Json{{"completed", false}};
        }}});
  struct NameCase {
    const char* name;
    bool taken;
  };
  // One near miss for each way a loose comparison could let a name through: letter case, a space
  // at either end, one letter short or long, empty, and a prefix.
  for (const NameCase& c :
       {NameCase{"get_shop_profile", true}, NameCase{"Get_shop_profile", false}, NameCase{"GET_SHOP_PROFILE", false},
        NameCase{"get_shop_profile ", false}, NameCase{" get_shop_profile", false}, NameCase{"get_shop_profil", false},
        NameCase{"get_shop_profilee", false}, NameCase{"", false}, NameCase{"plugin:get_shop_profile", false}}) {
    SCOPED_TRACE(c.name);
    auto outcome = call(handler, c.name);
    EXPECT_EQ(outcome.taken, c.taken);
    if (c.taken) {
      EXPECT_EQ(text_of(outcome.reply.get()), R"({"completed":false})");
    } else {
      // Declined calls are the shell's to answer; the table ran nothing and said nothing.
      EXPECT_FALSE(*outcome.answered);
    }
  }
}

TEST_F(CommandTable, SyncBodiesAnswerOnTheCallingThreadBeforeReturning) {
  std::thread::id ran_on;
  const auto handler = app::command_table(
      {{"open_data_folder", app::Runs::Sync, [&](shell::App&, const app::ArgReader&) -> util::Result<Json> {
          ran_on = std::this_thread::get_id();
          return Json(nullptr);
        }}});
  auto promise = std::make_shared<std::promise<util::Result<Json>>>();
  auto future = promise->get_future();
  shell::Call c{"open_data_folder", Json::object(),
                shell::Responder([promise](util::Result<Json> r) { promise->set_value(std::move(r)); })};
  // Stops the test if the call was declined, as the checks below need a reply.
  ASSERT_TRUE(handler(app_, c));
  // Already answered when the handler came back.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(text_of(future.get()), "null");
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(CommandTable, AsyncBodiesRunOnTheRuntimeAndTheHandlerReturnsAtOnce) {
  auto release = std::make_shared<std::promise<void>>();
  // A shared_future can be copied into the body, which then holds the gate itself and blocks on it
  // until release is set.
  std::shared_future<void> released = release->get_future().share();
  std::atomic<bool> ran{false};
  const auto handler = app::command_table(
      {{"backup_database", app::Runs::Async, [&, released](shell::App&, const app::ArgReader& args) -> util::Result<Json> {
          released.wait();
          ran = true;
          auto target = args.text("targetPath");
          if (!target) return util::fail(target.error());
          return Json(*target);
        }}});
  // call() would sit out its ten seconds here, because the body cannot finish before the gate
  // opens further down.
  auto promise = std::make_shared<std::promise<util::Result<Json>>>();
  auto future = promise->get_future();
  auto replied_on = std::make_shared<std::thread::id>();
  shell::Call c{"backup_database", Json::parse(R"({"targetPath": "/yedek/a.kivobackup"})"),
                shell::Responder([promise, replied_on](util::Result<Json> r) {
                  *replied_on = std::this_thread::get_id();
                  promise->set_value(std::move(r));
                })};
  ASSERT_TRUE(handler(app_, c));
  // The body is still waiting, so the handler did not wait for it.
  EXPECT_FALSE(ran);
  // Opened only after the check that the body has not run; the other way round, that check would
  // race with the runtime thread.
  release->set_value();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(text_of(future.get()), R"("/yedek/a.kivobackup")");
  EXPECT_NE(*replied_on, std::this_thread::get_id());
}

TEST_F(CommandTable, AnUnreadableArgumentIsTheReplyAndTheBodyDoesNotGoOn) {
  // Counts the bodies that got past both arguments, not the calls made.
  std::atomic<int> payments{0};
  const auto handler = app::command_table(
      {{"record_payment", app::Runs::Async, [&](shell::App&, const app::ArgReader& args) -> util::Result<Json> {
          auto sale = args.integer("saleId");
          if (!sale) return util::fail(sale.error());
          auto amount = args.integer("amount");
          if (!amount) return util::fail(amount.error());
          ++payments;
          return Json(nullptr);
        }}});
  struct PayloadCase {
    const char* payload;
    std::string reply;
  };
  for (const PayloadCase& c :
       {PayloadCase{R"({"saleId": 7})",
                    "failure: invalid args `amount` for command `record_payment`: command record_payment missing "
                    "required key amount"},
        PayloadCase{R"({"saleId": 7, "amount": "100"})",
                    "failure: invalid args `amount` for command `record_payment`: invalid type: string \"100\", "
                    "expected i64"},
        PayloadCase{R"({"saleId": 7, "amount": 100, "note": "extra keys change nothing"})", "null"}}) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(text_of(call(handler, "record_payment", c.payload).reply.get()), c.reply);
  }
  // Of the three payloads only the last has a readable amount, so one increment is expected. Each
  // reply was fetched before this line, so no body is still running.
  EXPECT_EQ(payments, 1);
}

TEST_F(CommandTable, ABodyThatThrowsStillAnswers) {
  // An async body throws on another thread, where the test could not catch it, so both modes have
  // to turn the exception's text into the reply.
  for (const app::Runs runs : {app::Runs::Sync, app::Runs::Async}) {
    const auto handler =
        app::command_table({{"purge_records", runs, [](shell::App&, const app::ArgReader&) -> util::Result<Json> {
                               throw std::runtime_error("database is locked");
                             }}});
    auto outcome = call(handler, "purge_records");
    ASSERT_TRUE(outcome.taken);
    EXPECT_EQ(text_of(outcome.reply.get()), "failure: database is locked");
  }
}

TEST_F(CommandTable, TheFirstOfTwoEntriesWithOneNameCounts) {
  // Each body answers with its own number, so the reply tells which of the two entries ran.
  const auto body = [](int n) { return [n](shell::App&, const app::ArgReader&) -> util::Result<Json> { return Json(n); }; };
  const auto handler =
      app::command_table({{"server_status", app::Runs::Sync, body(1)}, {"server_status", app::Runs::Sync, body(2)}});
  EXPECT_EQ(text_of(call(handler, "server_status").reply.get()), "1");
}

TEST_F(CommandTable, ManyAsyncCallsAllAnswer) {
  const auto handler = app::command_table(
      {{"delete_sale", app::Runs::Async, [](shell::App&, const app::ArgReader& args) -> util::Result<Json> {
          auto id = args.integer("saleId");
          if (!id) return util::fail(id.error());
          return Json(*id * 2);
        }}});
  std::vector<Outcome> outcomes;
  // Doubled braces are literal braces to fmt, so i = 3 gives {"saleId": 3} and the reply 6. call()
  // waits for each reply, so the calls go out one after another.
  for (int i = 0; i < 64; ++i) outcomes.push_back(call(handler, "delete_sale", fmt::format(R"({{"saleId": {}}})", i)));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(text_of(outcomes[i].reply.get()), std::to_string(i * 2));
}

}  // namespace
