// Which peer addresses count as the local network, at every edge of every range.
#include <gtest/gtest.h>

#include "server/net/allowed_peer.h"

namespace {

TEST(AllowedPeer, EveryRangeEdge) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      // loopback
      {"127.0.0.0", true},
      {"127.0.0.1", true},
      {"127.255.255.255", true},
      {"126.255.255.255", false},
      {"128.0.0.0", false},
      // 10/8
      {"10.0.0.0", true},
      {"10.1.2.3", true},
      {"10.255.255.255", true},
      {"9.255.255.255", false},
      {"11.0.0.0", false},
      // 100.64/10
      {"100.64.0.0", true},
      {"100.127.0.1", true},
      {"100.127.255.255", true},
      {"100.63.255.255", false},
      {"100.128.0.1", false},
      // 172.16/12
      {"172.16.0.0", true},
      {"172.31.255.1", true},
      {"172.15.255.255", false},
      {"172.32.0.1", false},
      // 192.168/16
      {"192.168.0.0", true},
      {"192.168.1.20", true},
      {"192.168.255.255", true},
      {"192.167.255.255", false},
      {"192.169.0.0", false},
      // refused among others
      {"169.254.1.1", false},
      {"0.0.0.0", false},
      {"8.8.8.8", false},
      {"255.255.255.255", false},
      {"203.0.113.1", false},
      // IPv6
      {"::1", true},
      {"::", false},
      {"::2", false},
      {"::ffff:192.168.0.5", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:100.64.0.0", true},
      {"::ffff:8.8.8.8", false},
      {"::ffff:172.32.0.1", false},
      {"::c0a8:5", false},
      {"::192.168.0.5", false},
      {"::127.0.0.1", false},  // IPv4-compatible, never unwrapped
      {"fc00::", true},
      {"fd12::1", true},
      {"fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
      {"fbff::1", false},
      {"fe00::1", false},
      {"fe80::", true},
      {"fe80::1", true},
      {"febf:ffff::1", true},
      {"fe7f::1", false},
      {"fec0::1", false},
      {"2001:db8::1", false},
      {"2a00:1450::1", false},
      {"ff02::1", false},
  };
  for (const auto& c : cases) {
    // make_address throws on text that is no address, so a mistyped row fails the test instead of
    // passing as refused.
    EXPECT_EQ(server::net::is_allowed_peer(boost::asio::ip::make_address(c.address)), c.allowed) << c.address;
  }
}

}  // namespace
