#include "server/net/allowed_peer.h"

namespace server::net {

namespace {

bool allowed_v4(const boost::asio::ip::address_v4& address) {
  const auto b = address.to_bytes();
  if (b[0] == 127 || b[0] == 10) return true;
  if (b[0] == 100 && b[1] >= 64 && b[1] <= 127) return true;
  if (b[0] == 172 && b[1] >= 16 && b[1] <= 31) return true;
  return b[0] == 192 && b[1] == 168;
}

}  // namespace

bool is_allowed_peer(const boost::asio::ip::address& address) {
  if (address.is_v4()) return allowed_v4(address.to_v4());
  const auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return allowed_v4(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
  if (v6.is_loopback()) return true;
  const auto b = v6.to_bytes();
  // The mask ignores the lowest bit, so fc and fd both match.
  if ((b[0] & 0xfe) == 0xfc) return true;
  // fe80 through febf match; fec0 leaves 0xc0 and fails.
  return b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
}

}  // namespace server::net
