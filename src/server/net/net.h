// How phones find the server: the machine's private IPv4 addresses, the name it goes by on the
// local network, and the mDNS / DNS-SD advertisement of the service.
#pragma once

#include <boost/asio/ip/address_v4.hpp>

#include <cstdint>
#include <functional>
#include <memory>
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

// What is published for one server start.
struct ServiceRecord {
  std::string instance;         // the label
  std::string service_type;     // "_kivo._tcp.local."
  std::string host;             // "{label}.local."
  std::vector<Ipv4> addresses;  // the host's A records; may be empty
  std::uint16_t port = 0;
  std::vector<std::string> txt;     // "key=value" entries: "api=v1"
  std::uint32_t address_ttl = 120;  // seconds, the host's address records
  std::uint32_t other_ttl = 4500;   // seconds, every other record
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
};

// The record for `label`, `port` and `addresses`, or a refusal when it cannot be published: a
// label that is empty, longer than one DNS label (63 bytes), or holds a dot or a control
// character, or port 0.
util::Result<ServiceRecord> build_service_record(std::string_view label, std::uint16_t port, std::vector<Ipv4> addresses);

// A responder that publishes one record on the local network from a thread of its own.
class MdnsAdvertiser {
 public:
  virtual ~MdnsAdvertiser() = default;
  // Publishes `record` (its host name, address records and service). Fails with the responder's
  // error text.
  virtual util::Status advertise(const ServiceRecord& record) = 0;
  // Withdraws what was published and ends the responder's thread. Errors are ignored; nothing
  // waits for the network's confirmation. Safe to call twice.
  virtual void stop() = 0;
};

// The backend on the machine's mDNS daemon (reached over the system bus), with its own event
// thread; none when the daemon cannot be reached.
std::unique_ptr<MdnsAdvertiser> make_avahi_advertiser();

using AdvertiserFactory = std::function<std::unique_ptr<MdnsAdvertiser>()>;

// A server start's advertisement: creates an advertiser, publishes the record for label(),
// `port` and local_ipv4_addresses(), and logs "mDNS yayını açık: {label}.local:{port}". Any
// failure on the way gives none and logs nothing; the server then runs without advertisement.
std::unique_ptr<MdnsAdvertiser> start_advertisement(std::uint16_t port,
                                                    const AdvertiserFactory& make = make_avahi_advertiser);

// A server stop's withdrawal: stops and releases the advertiser, if there is one.
void withdraw(std::unique_ptr<MdnsAdvertiser> advertiser);

}  // namespace server::net
