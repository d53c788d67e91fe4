#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/net/net.h"

namespace {

using server::net::Ipv4;
using server::net::is_local_ipv4;
using server::net::select_local_ipv4;

Ipv4 v4(const std::string& text) { return boost::asio::ip::make_address_v4(text); }

std::vector<std::string> texts(const std::vector<Ipv4>& addresses) {
  std::vector<std::string> out;
  for (const auto& a : addresses) out.push_back(a.to_string());
  return out;
}

// Both edges of every block, and the addresses just outside them.
TEST(LocalIpv4, CountsExactlyTheFourPrivateBlocks) {
  struct Case {
    const char* address;
    bool local;
  };
  const Case cases[] = {
      {"9.255.255.255", false},  {"10.0.0.0", true},         {"10.255.255.255", true},   {"11.0.0.0", false},
      {"100.63.255.255", false}, {"100.64.0.0", true},       {"100.100.1.1", true},      {"100.127.255.255", true},
      {"100.128.0.1", false},    {"172.15.255.255", false},  {"172.16.0.0", true},       {"172.31.255.255", true},
      {"172.32.0.1", false},     {"192.167.255.255", false}, {"192.168.0.0", true},      {"192.168.255.255", true},
      {"192.169.0.0", false},    {"127.0.0.1", false},       {"169.254.3.4", false},     {"8.8.8.8", false},
      {"203.0.113.1", false},    {"0.0.0.0", false},         {"255.255.255.255", false}, {"224.0.0.251", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_local_ipv4(v4(c.address)), c.local) << c.address;
}

TEST(LocalIpv4, SelectionFiltersSortsNumericallyAndListsEachOnce) {
  struct Case {
    std::vector<std::string> found;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {{"192.168.1.20", "10.0.0.5"}, {"10.0.0.5", "192.168.1.20"}},
      {{"10.0.0.5", "10.0.0.5"}, {"10.0.0.5"}},
      // Numeric, not text order: 9 < 10 in the last octet, 2 < 10 in the second.
      {{"10.0.0.10", "10.0.0.9", "10.10.0.1", "10.2.0.1"}, {"10.0.0.9", "10.0.0.10", "10.2.0.1", "10.10.0.1"}},
      {{"172.20.0.1", "100.64.0.1", "192.168.0.1", "10.1.1.1"}, {"10.1.1.1", "100.64.0.1", "172.20.0.1", "192.168.0.1"}},
      {{"127.0.0.1", "169.254.3.4", "203.0.113.1"}, {}},
      {{"100.100.1.1", "100.128.0.1", "172.32.0.1", "169.254.3.4", "127.0.0.1"}, {"100.100.1.1"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<Ipv4> found;
    for (const auto& text : c.found) found.push_back(v4(text));
    EXPECT_EQ(texts(select_local_ipv4(found)), c.listed);
  }
}

// The machine's own list obeys the same rule, whatever interfaces this machine has.
TEST(LocalIpv4, MachineListIsSortedUniqueAndPrivate) {
  const auto listed = server::net::local_ipv4_addresses();
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
  for (const auto& a : listed) EXPECT_TRUE(is_local_ipv4(a)) << a.to_string();
  EXPECT_EQ(std::find(listed.begin(), listed.end(), v4("127.0.0.1")), listed.end());
}

}  // namespace
