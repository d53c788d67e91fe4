// A stop of the real server while the shop's writes wait on the database: what the drain answers,
// what it drops, and that nothing is booked that nobody was told of. The desk (another connection)
// holds the database's write lock meanwhile, as another program may.
#include <gtest/gtest.h>

#include <nghttp2/nghttp2.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "app/server_host.h"
#include "db/db.h"
#include "server/h2_client.h"
#include "server/real_server_fixture.h"
#include "server/server.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

std::string till_entry(int n) {
  return R"({"direction":"out","method":"cash","amount":100,"category":"Durdurma-)" + std::to_string(n) + R"("})";
}

// What the clients were told, and what the shop booked.
struct Outcome {
  int answered_2xx = 0;
  int refused = 0;  // told that the request was not served: HTTP/2 REFUSED_STREAM, HTTP/1.1 503
  int other = 0;    // anything else (a reset connection, an error answer)
};

class StopDrain : public RealServerTest {
 protected:
  // Sends `writes` writes while `desk` holds the write lock, stops the server once they are all
  // in, and lets the desk go while the drain still runs or well after it has ended. Answers what
  // the clients were told.
  Outcome stop_while_writes_wait(bool h2, int writes, bool release_in_drain, std::uint64_t running, db::Connection& desk) {
    const auto auth = token_for_new_device();
    auto server = listener();
    // A write answered first teaches the server its answer's size: requests of a kind with no
    // size known go to the handlers one at a time, and these are to wait there together.
    const auto taught = fetch(port_, "/api/v1/till/manual", {.method = "POST", .headers = {auth}, .body = till_entry(0)});
    EXPECT_EQ(taught.status / 100, 2) << taught.body;
    db_.exec("DELETE FROM till_entries");
    const auto seen_before = server->requests_seen();
    const auto started_before = server->handlers_started();
    desk.exec("BEGIN IMMEDIATE");
    // Every request is in and admitted (its token looked up: that does not wait for the lock),
    // and those that fit have reached their handlers, which wait on the database for their writes.
    const auto seen_all = [&] {
      return server->requests_seen() - seen_before >= static_cast<std::uint64_t>(writes) &&
             server->handlers_started() - started_before >= writes + running;
    };
    const auto stop_and_release = [&](const std::function<void(std::chrono::milliseconds)>& wait) {
      wait(100ms);
      EXPECT_EQ(server->handlers_started() - started_before, writes + running);
      auto stopped = std::async(std::launch::async, [&] { server::stop_command(app::server_host(app_)); });
      // Within the drain, or well after its end (the test's drain is a second then).
      wait(release_in_drain ? 500ms : 2s);
      desk.exec("COMMIT");
      stopped.get();
    };
    Outcome outcome;
    if (h2) {
      H2Connection phone(port_);
      std::vector<std::int32_t> ids;
      for (int n = 0; n < writes; ++n) {
        ids.push_back(phone.request("POST", "/api/v1/till/manual", {header_field(auth)}, till_entry(n)));
      }
      EXPECT_TRUE(phone.pump(seen_all, 5s)) << server->requests_seen();
      stop_and_release([&](std::chrono::milliseconds time) { phone.pump_for(time); });
      phone.pump(
          [&] {
            for (auto id : ids) {
              if (!phone.outcome(id)->closed) return false;
            }
            return true;
          },
          6s);
      for (auto id : ids) {
        const auto* got = phone.outcome(id);
        if (got->closed && !got->reset && got->status / 100 == 2) {
          ++outcome.answered_2xx;
        } else if (got->reset == std::optional<std::uint32_t>(NGHTTP2_REFUSED_STREAM)) {
          ++outcome.refused;
        } else {
          ++outcome.other;
        }
      }
    } else {
      std::vector<std::future<Fetched>> phones;
      for (int n = 0; n < writes; ++n) {
        phones.push_back(std::async(std::launch::async, [&, n] {
          return fetch(port_, "/api/v1/till/manual", {.method = "POST", .headers = {auth}, .body = till_entry(n)});
        }));
      }
      EXPECT_TRUE(wait_for(seen_all, 5s)) << server->requests_seen();
      stop_and_release([](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); });
      for (auto& phone : phones) {
        const auto got = phone.get();
        if (got.code == CURLE_OK && got.status / 100 == 2) {
          ++outcome.answered_2xx;
        } else if (got.code == CURLE_OK && got.status == 503) {
          ++outcome.refused;
        } else {
          ++outcome.other;
        }
      }
    }
    // Handlers that were still waiting on the desk have had the database since; what they booked
    // is counted once the last of them has ended.
    EXPECT_TRUE(wait_for([&] { return server->handlers_ended() == server->handlers_started(); }, 6s))
        << server->handlers_ended() << " of " << server->handlers_started() << " handlers ended";
    return outcome;
  }
};

TEST_F(StopDrain, BooksExactlyTheWritesItAnswered) {
  struct Case {
    std::string name;
    bool h2;
    int writes;
    bool release_in_drain;  // the desk lets go while the drain still runs, or only after it
    std::uint64_t running;  // the handlers waiting on the database when the stop comes
  };
  // Sixteen handler threads, and eight connections to the database: eight HTTP/1.1 connections
  // are all admitted (each admission goes to the threads before any handler does), then their
  // handlers hold every database connection; one HTTP/2 connection has its thirty admitted, and
  // no more than eight of its handlers there at once.
  const std::vector<Case> cases = {
      {"HTTP/1.1, released during the drain", false, 8, true, 8},
      {"HTTP/1.1, released after the drain", false, 8, false, 8},
      {"HTTP/2, released during the drain", true, 30, true, 8},
      {"HTTP/2, released after the drain", true, 30, false, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server::http::Limits limits;
    limits.handler_threads = 16;
    limits.drain = c.release_in_drain ? 5s : 1s;
    start(limits);
    auto desk = db::Connection::open(db_.db_file());
    const auto told = stop_while_writes_wait(c.h2, c.writes, c.release_in_drain, c.running, desk);
    const auto booked = db_.count("till_entries");
    EXPECT_EQ(booked, told.answered_2xx);
    // Every request had been admitted when the stop came, so none is refused: what was running,
    // and what was admitted and waited for a thread, is answered while the drain lasts, and
    // dropped unbooked after it.
    EXPECT_EQ(told.refused, 0);
    EXPECT_EQ(told.answered_2xx, c.release_in_drain ? c.writes : 0);
    db_.exec("DELETE FROM till_entries");
    db_.exec("DELETE FROM paired_devices");
  }
}

}  // namespace
}  // namespace server_test
