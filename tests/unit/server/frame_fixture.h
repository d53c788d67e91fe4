// A shop database, an application whose SQL registry holds it, the API state over that application,
// and requests built the way the listener builds them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "server/api/api.h"
#include "server/http/message.h"
#include "server/http/router.h"
#include "shell/shell.h"
#include "support/shop_db.h"

namespace server_test {

inline constexpr std::string_view kLanPeer = "192.168.1.20";

// A request as a listener hands it over: method, target, peer and headers (names lower case).
server::http::Request request(std::string method, std::string target, std::string_view peer = kLanPeer,
                              std::vector<server::http::Header> headers = {});
// The same with a bearer token.
server::http::Request authorized(std::string method, std::string target, std::string_view token,
                                 std::string_view peer = kLanPeer);

class FrameTest : public ::testing::Test {
 protected:
  FrameTest();

  // A paired device with this token; answers its id.
  std::int64_t pair_device(std::string_view name, std::string_view token, bool revoked = false);

  server::http::Response serve(const server::http::Request& request) const { return router_.serve(request); }

  test_support::ShopDb db_;
  shell::App app_;
  server::api::ApiState state_;
  server::http::Router router_;
};

}  // namespace server_test
