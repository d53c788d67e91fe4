// How phones find the server: the machine's private IPv4 addresses and the name it goes by on the
// local network.
#pragma once

#include <boost/asio/ip/address_v4.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace server::net {

using Ipv4 = boost::asio::ip::address_v4;

// True for the blocks phones on the shop's network can reach: 10.0.0.0/8, 100.64.0.0/10,
// 172.16.0.0/12 and 192.168.0.0/16. Loopback, link-local and public addresses are not.
bool is_local_ipv4(const Ipv4& address);

// The local ones among `candidates`, ascending, each once.
std::vector<Ipv4> select_local_ipv4(std::vector<Ipv4> candidates);

// The one address list behind the status URLs, the certificate's names, the pairing QR code and
// the advertisement: every IPv4 address of every interface (up or down) that select_local_ipv4
// keeps. Made afresh at each call; empty when the interfaces cannot be listed. Never fails.
std::vector<Ipv4> local_ipv4_addresses();

// COMPUTERNAME as it stands, when it is set to non-empty, valid UTF-8 text. An empty value counts
// as unset, so no empty name ever reaches a label or a certificate.
std::optional<std::string> computer_name();

// "kivo-" and the full Unicode lower-casing of `computer_name`, or "kivo-kivo" without one (also
// when it is not valid UTF-8 or is empty).
std::string label_for(const std::optional<std::string>& computer_name);

// label_for(computer_name()), read afresh at each call.
std::string label();

// The label with ".local": the host name shown in the status and carried by the pairing QR code.
std::string mdns_host(std::string_view label);

}  // namespace server::net
