// An HTTP/2 stream whose handler outlasts the body time (it waits on the database's write lock,
// held by the desk): the stream is reset at its deadline like any other phase, and what the
// handler then does is not booked, since its client was never told; its route and status go to
// the log. Every connection goes to loopback.
#include <gtest/gtest.h>

#include <nghttp2/nghttp2.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "db/db.h"
#include "server/h2_client.h"
#include "server/real_server_fixture.h"
#include "support/log_capture.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

class ServingDeadline : public RealServerTest {};

TEST_F(ServingDeadline, Http2HandlerThatOutlastsTheBodyTimeIsResetAndBooksNothing) {
  server::http::Limits limits;
  limits.header = 1s;
  limits.body = 1s;
  limits.idle = 10s;
  const test_support::LogCapture log(db_.home());
  start(limits);
  const auto invite = command("server_new_pairing");
  ASSERT_TRUE(invite.ok()) << invite.error();
  const std::string pin = (*invite)["pin"];
  // The pairing route has no token to look up: the wait is in its handler, on its write.
  auto desk = db::Connection::open(db_.db_file());
  desk.exec("BEGIN IMMEDIATE");
  H2Connection phone(port_);
  const auto began = std::chrono::steady_clock::now();
  const auto id = phone.request("POST", "/api/v1/pair", {{"content-type", "application/json"}},
                                nlohmann::json{{"pin", pin}, {"deviceName", "Tezgah"}, {"platform", "ios"}}.dump());
  ASSERT_TRUE(phone.pump([&] { return phone.outcome(id)->closed; }, 4s)) << "the stream outlived its deadline";
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
  EXPECT_EQ(phone.outcome(id)->status, 0);
  EXPECT_EQ(phone.outcome(id)->reset, std::optional<std::uint32_t>(NGHTTP2_INTERNAL_ERROR));
  // The handler gets the database now, while it still waits within its busy time.
  desk.exec("COMMIT");
  auto server = listener();
  ASSERT_TRUE(wait_for([&] { return server->handlers_ended() == server->handlers_started(); }, 6s))
      << "the handler never ended";
  EXPECT_EQ(db_.count("paired_devices"), 0);
  const auto lines = log.lines();
  EXPECT_NE(lines.find("Yanıtı alacak istemci bağlantıyı kapatmış: POST /api/v1/pair → "), std::string::npos) << lines;
  EXPECT_EQ(lines.find(pin), std::string::npos) << "the body went to the log";
  EXPECT_EQ(lines.find("Tezgah"), std::string::npos) << "the body went to the log";
  // The connection serves on.
  const auto next = phone.request("GET", "/api/v1/info");
  ASSERT_TRUE(phone.pump([&] { return phone.outcome(next)->closed; }, 5s));
  EXPECT_EQ(phone.outcome(next)->status, 200);
}

}  // namespace
}  // namespace server_test
