// An HTTP/2 connection that the real server ends because of what its client does is told why
// with a GOAWAY before it closes, and still closes in time. Every connection goes to loopback.
#include <gtest/gtest.h>

#include <nghttp2/nghttp2.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "server/h2_client.h"
#include "server/real_server_fixture.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

TEST_F(RealServerTest, Http2ConnectionEndedForItsClientIsToldWhy) {
  server::http::Limits limits;
  limits.header = 1s;
  start(limits);
  // A request on stream 1 is answered first, so that the GOAWAY's last stream id tells the streams
  // the server took apart from the one it did not.
  const auto answered_first = [](H2Connection& c) {
    const auto id = c.request("GET", "/api/v1/info");
    return c.pump([&] { return c.outcome(id)->closed; }, 5s) && c.outcome(id)->status == 200;
  };
  // ":method GET", ":scheme https", ":path /" and ":authority localhost", as HPACK writes them
  // without indexing.
  const std::string get_root = std::string("\x82\x87\x84\x01\x09", 5) + "localhost";
  const auto headers_frame = [&](char flags, char stream) {
    return std::string("\x00\x00", 2) + static_cast<char>(get_root.size()) + '\x01' + flags +
           std::string("\x00\x00\x00", 3) + stream + get_root;
  };
  struct Case {
    std::string name;
    std::function<void(H2Connection&)> provoke;
    std::uint32_t code;
    std::int32_t last_stream;  // the last stream the GOAWAY says was taken
  };
  const std::vector<Case> cases = {
      // HEADERS on stream 3 without END_HEADERS (":method GET", ":scheme https"), and no more.
      {"a header block that never ends",
       [&](H2Connection& c) {
         ASSERT_TRUE(answered_first(c));
         c.write_raw(std::string("\x00\x00\x02\x01\x00\x00\x00\x00\x03\x82\x87", 11));
       },
       NGHTTP2_PROTOCOL_ERROR, 1},
      // More frames that must be acknowledged, in one read, than nghttp2 queues acknowledgements for.
      {"a flood of SETTINGS", [](H2Connection& c) { c.settings(1500); }, NGHTTP2_ENHANCE_YOUR_CALM, 0},
      // HEADERS on stream 5 (its body still to come), then on stream 3, which was never opened.
      {"a stream id lower than one already opened",
       [&](H2Connection& c) { c.write_raw(headers_frame('\x04', '\x05') + headers_frame('\x05', '\x03')); },
       NGHTTP2_PROTOCOL_ERROR, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    H2Connection client(port_);
    // Both SETTINGS acknowledged first: no frame of the client's session may come between the
    // frames the case writes.
    ASSERT_FALSE(client.pump_for(300ms));
    const auto began = std::chrono::steady_clock::now();
    c.provoke(client);
    ASSERT_TRUE(client.pump([&] { return client.ended(); }, 5s)) << "the connection stayed open";
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
    EXPECT_EQ(client.goaway(), std::optional<std::uint32_t>(c.code));
    EXPECT_EQ(client.goaway_last_stream(), std::optional<std::int32_t>(c.last_stream));
  }
  // Anyone else is served as before.
  H2Connection phone(port_);
  const auto id = phone.request("GET", "/api/v1/info");
  ASSERT_TRUE(phone.pump([&] { return phone.outcome(id)->closed; }, 5s));
  EXPECT_EQ(phone.outcome(id)->status, 200);
}

}  // namespace
}  // namespace server_test
