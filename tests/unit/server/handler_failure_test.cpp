// A handler that fails with something that is not a std::exception (here the pairing route, whose
// clock throws an int): every way of serving gives the request the API's 500 all the same, in
// process and over the real server on both protocols, instead of leaving it unanswered. Every
// connection goes to loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/server_host.h"
#include "server/auth/pairing.h"
#include "server/http/router.h"
#include "server/http/session.h"
#include "server/https_client.h"
#include "server/server.h"
#include "shell/plugins/sql/sql.h"
#include "shell/shell.h"
#include "support/shop_db.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;
using server::http::Request;
using server::http::Response;

constexpr std::string_view kUnexpected = R"({"error":"Beklenmeyen hata."})";

class HandlerFailure : public ::testing::Test {
 protected:
  HandlerFailure()
      : pairing_(std::make_shared<server::auth::PairingState>(
            [this] {
              if (clock_fails_) throw 42;
              return std::chrono::steady_clock::now();
            },
            [] { return 123456789u; })) {
    // The fixture owns the registry; the application only borrows it.
    app_.manage(std::shared_ptr<db::PoolRegistry>(&db_.registry(), [](db::PoolRegistry*) {}));
    app_.manage(server::ServerManager::create(pairing_));
    server::set_advertiser_factory([] { return std::unique_ptr<server::net::MdnsAdvertiser>(); });
  }
  ~HandlerFailure() override { server::stop_command(app::server_host(app_)); }

  // A pairing request whose PIN is checked against a pending invite; checking it reads the clock,
  // which from then on fails.
  std::string failing_pair_body() {
    clock_fails_ = false;
    const auto pin = pairing_->issue().code;
    clock_fails_ = true;
    return nlohmann::json{{"pin", pin}, {"deviceName", "Tezgah"}, {"platform", "ios"}}.dump();
  }

  test_support::ShopDb db_;
  shell::App app_;
  std::atomic<bool> clock_fails_{false};
  std::shared_ptr<server::auth::PairingState> pairing_;
};

TEST_F(HandlerFailure, RouterAnswersFiveHundredEveryWay) {
  server::api::ApiState state;
  state.pools = app_.state<db::PoolRegistry>();
  state.pairing = pairing_;
  const server::http::Router router(state);
  struct Case {
    std::string name;
    std::function<std::optional<Response>(const Request&)> serve;
  };
  const std::vector<Case> cases = {
      {"serve", [&](const Request& r) { return std::optional(router.serve(r)); }},
      {"serve_async",
       [&](const Request& r) {
         std::optional<Response> answered;
         int calls = 0;
         router.serve_async(r, [&](Response response) {
           ++calls;
           answered = std::move(response);
         });
         EXPECT_EQ(calls, 1);
         return answered;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request r;
    r.method = "POST";
    r.target = "/api/v1/pair";
    r.peer = boost::asio::ip::make_address("192.168.1.20");
    r.headers = {{"content-type", "application/json"}};
    r.body = failing_pair_body();
    r.content_length = r.body.size();
    const auto answer = c.serve(r);
    ASSERT_TRUE(answer.has_value()) << "no answer";
    EXPECT_EQ(answer->status, 500);
    EXPECT_EQ(answer->body, kUnexpected);
  }
}

TEST_F(HandlerFailure, RealServerAnswersFiveHundredOnBothProtocols) {
  server::http::Limits limits;
  limits.body = 2s;  // what an unanswered HTTP/2 stream would wait for before its reset
  app_.state<server::ServerManager>()->set_limits(limits);
  const auto port = free_port();
  const auto started = server::start_command(app::server_host(app_), port);
  ASSERT_TRUE(started.ok()) << started.error();
  for (bool h2 : {false, true}) {
    SCOPED_TRACE(h2 ? "HTTP/2" : "HTTP/1.1");
    const auto got =
        fetch(port, "/api/v1/pair",
              {.http2 = h2, .method = "POST", .headers = {"Content-Type: application/json"}, .body = failing_pair_body()});
    EXPECT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.version, h2 ? CURL_HTTP_VERSION_2_0 : CURL_HTTP_VERSION_1_1);
    EXPECT_EQ(got.status, 500);
    EXPECT_EQ(got.body, kUnexpected);
    EXPECT_EQ(got.content_type, "application/json");
  }
}

}  // namespace
}  // namespace server_test
