// A client that makes the real server reset stream after stream (HEADERS that declare one byte of
// body, then two bytes of DATA: nghttp2 itself resets each): the connection is told to calm down
// and closed, and the work of the streams it lost never starts; nor does the work of an HTTP/1.1
// request whose client closes its connection while the request waits. Every connection goes to
// loopback.
#include <gtest/gtest.h>

#include <nghttp2/nghttp2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "db/db.h"
#include "server/h2_client.h"
#include "server/raw_http1.h"
#include "server/real_server_fixture.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

class ResetFlood : public RealServerTest {
 protected:
  // Opens `count` streams that nghttp2 resets for their body's length.
  static void provoke(H2Connection& attacker, std::size_t count, const std::string& authorization = "") {
    H2Connection::Headers headers = {{"content-length", "1"}};
    if (!authorization.empty()) headers.push_back(header_field(authorization));
    for (std::size_t i = 0; i < count && attacker.open(); ++i)
      attacker.request("POST", "/api/v1/till/manual", headers, "xx");
  }

  // Starts a server with one handler thread and has it wait on the desk's write lock with another
  // client's write (its admission done, its handler waiting), so that the requests after it can
  // only queue. Answers the token's header line.
  std::string occupy_the_handler_thread() {
    server::http::Limits limits;
    limits.handler_threads = 1;
    start(limits);
    const auto auth = token_for_new_device();
    desk_.emplace(db::Connection::open(db_.db_file()));
    desk_->exec("BEGIN IMMEDIATE");
    busy_ = std::make_unique<H2Connection>(port_);
    write_ = busy_->request("POST", "/api/v1/till/manual", {header_field(auth)},
                            R"({"direction":"out","method":"cash","amount":100,"category":"Deneme"})");
    auto server = listener();
    EXPECT_TRUE(busy_->pump([&] { return server->handlers_started() == 2; }, 5s));
    return auth;
  }

  // Lets the desk's lock go; the write that waited on it is answered.
  void free_the_handler_thread() {
    desk_->exec("COMMIT");
    ASSERT_TRUE(busy_->pump([&] { return busy_->outcome(write_)->closed; }, 10s));
    EXPECT_EQ(busy_->outcome(write_)->status, 200) << busy_->outcome(write_)->body;
  }

  std::optional<db::Connection> desk_;
  std::unique_ptr<H2Connection> busy_;
  std::int32_t write_ = 0;
};

TEST_F(ResetFlood, ConnectionIsClosedWithEnhanceYourCalm) {
  constexpr std::size_t kResets = 20;
  constexpr std::size_t kBatch = 10;
  server::http::Limits limits;
  limits.h2_resets = kResets;
  start(limits);
  H2Connection attacker(port_);
  // A batch at a time, each one's resets seen before the next is sent.
  for (std::size_t sent = kBatch; sent <= 10 * kBatch && attacker.open(); sent += kBatch) {
    provoke(attacker, kBatch);
    attacker.pump([&] { return attacker.resets() >= sent; }, 5s);
  }
  EXPECT_TRUE(attacker.pump([&] { return attacker.ended(); }, 5s)) << "the connection stayed open";
  EXPECT_EQ(attacker.goaway(), std::optional<std::uint32_t>(NGHTTP2_ENHANCE_YOUR_CALM));
  // Closed within the batch that passed the bound.
  EXPECT_GT(attacker.resets(), kResets);
  EXPECT_LE(attacker.resets(), kResets + kBatch);
  // Anyone else is served as before.
  H2Connection phone(port_);
  const auto id = phone.request("GET", "/api/v1/info");
  ASSERT_TRUE(phone.pump([&] { return phone.outcome(id)->closed; }, 5s));
  EXPECT_EQ(phone.outcome(id)->status, 200);
}

TEST_F(ResetFlood, AdmissionOfAStreamThatHasGoneNeverStarts) {
  // The admissions of the streams below (the token lookup) can only queue.
  const auto auth = occupy_the_handler_thread();
  auto server = listener();
  const auto before = server->requests_seen();

  H2Connection attacker(port_);
  provoke(attacker, 50, auth);
  ASSERT_TRUE(attacker.pump([&] { return attacker.resets() == 50; }, 5s)) << attacker.resets();
  ASSERT_EQ(server->requests_seen(), before + 50);
  free_the_handler_thread();
  attacker.pump_for(300ms);
  // The write's admission and its handler; none of the fifty.
  EXPECT_EQ(server->handlers_started(), 2u);
}

TEST_F(ResetFlood, Http1RequestOfAConnectionClosedWhileItWaitsNeverStarts) {
  const auto auth = occupy_the_handler_thread();
  auto server = listener();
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
  free_the_handler_thread();
  busy_->pump_for(300ms);
  // The write's admission and its handler; not the ping.
  EXPECT_EQ(server->handlers_started(), 2u);
}

}  // namespace
}  // namespace server_test
