// Which peers the server answers at all: the local network only.
#pragma once

#include <boost/asio/ip/address.hpp>

namespace server::net {

// True for loopback (127/8, ::1), private (10/8, 172.16/12, 192.168/16), shared (100.64/10),
// unique-local (fc00::/7) and IPv6 link-local (fe80::/10) addresses, and for IPv4-mapped
// ::ffff:a.b.c.d by the IPv4 rules. Everything else is refused, among others 169.254/16, 0.0.0.0,
// ::, fec0::/10 and the IPv4-compatible ::a.b.c.d form.
bool is_allowed_peer(const boost::asio::ip::address& address);

}  // namespace server::net
