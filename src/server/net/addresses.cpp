/*
 * Finds the machine's own IPv4 addresses in the private and shared ranges. The interface list is
 * walked once, then the result is filtered, sorted and stripped of repeats.
 */
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

#include "server/net/net.h"

namespace server::net {

bool is_local_ipv4(const Ipv4& address) {
  const auto octets = address.to_bytes();
  switch (octets[0]) {
    case 10: return true;
    case 100: return octets[1] >= 64 && octets[1] <= 127;
    case 172: return octets[1] >= 16 && octets[1] <= 31;
    case 192: return octets[1] == 168;
    default: return false;
  }
}

std::vector<Ipv4> select_local_ipv4(std::vector<Ipv4> candidates) {
  std::erase_if(candidates, [](const Ipv4& a) { return !is_local_ipv4(a); });
  std::sort(candidates.begin(), candidates.end());
  // std::unique removes only adjacent repeats, so the sort has to come first.
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  return candidates;
}

std::vector<Ipv4> local_ipv4_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::vector<Ipv4> found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    // s_addr is in network byte order; address_v4 takes a host-order integer.
    found.emplace_back(ntohl(in->sin_addr.s_addr));
  }
  ::freeifaddrs(list);
  return select_local_ipv4(std::move(found));
}

}  // namespace server::net
