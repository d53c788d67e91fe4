// An HTTP/1.1 request waiting for the real server's handler threads whose client closes the
// connection meanwhile: the close is noticed while the request waits, and the request never
// starts (the HTTP/2 side of this is in reset_flood_test.cpp). Every connection goes to loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db/db.h"
#include "server/h2_client.h"
#include "server/raw_http1.h"
#include "server/real_server_fixture.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

TEST_F(RealServerTest, Http1QueuedRequestOfAClosedConnectionNeverStarts) {
  server::http::Limits limits;
  limits.handler_threads = 1;
  start(limits);
  const auto auth = token_for_new_device();
  auto server = listener();
  // The one handler thread waits on the desk's write lock with another client's write (its
  // admission's last-seen write), so the request below can only queue.
  auto desk = db::Connection::open(db_.db_file());
  desk.exec("BEGIN IMMEDIATE");
  H2Connection busy(port_);
  const auto write = busy.request("POST", "/api/v1/till/manual", {header_field(auth)},
                                  R"({"direction":"out","method":"cash","amount":100,"category":"Deneme"})");
  ASSERT_TRUE(busy.pump([&] { return server->handlers_started() == 1; }, 5s));
  const auto seen = server->requests_seen();
  const auto open = server->open_connections();
  {
    RawHttp1 phone(port_);
    ASSERT_FALSE(phone.handshake());
    phone.send("GET /api/v1/ping HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n\r\n");
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (server->requests_seen() == seen && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(server->requests_seen(), seen + 1);
  }  // the phone closes its connection without a word
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (server->open_connections() > open && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(server->open_connections(), open) << "the closed connection's request still holds it";
  desk.exec("COMMIT");
  ASSERT_TRUE(busy.pump([&] { return busy.outcome(write)->closed; }, 10s));
  EXPECT_EQ(busy.outcome(write)->status, 200) << busy.outcome(write)->body;
  busy.pump_for(300ms);
  // The write's admission and its handler; not the ping.
  EXPECT_EQ(server->handlers_started(), 2u);
}

}  // namespace
}  // namespace server_test
