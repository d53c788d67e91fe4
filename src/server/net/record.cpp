#include "logging/logging.h"
#include "server/net/net.h"

namespace server::net {

namespace {

// One DNS label: the instance name and the host's first label must each fit.
constexpr std::size_t kMaxLabelBytes = 63;

}  // namespace

util::Result<ServiceRecord> build_service_record(std::string_view label, std::uint16_t port, std::vector<Ipv4> addresses) {
  if (label.empty() || label.size() > kMaxLabelBytes) return util::fail("the label does not fit one DNS label");
  for (unsigned char c : label) {
    // A dot would make the host name a longer domain; a control character has no place in a name.
    if (c == '.' || c < 0x20 || c == 0x7F) return util::fail("the label holds a dot or a control character");
  }
  if (port == 0) return util::fail("the port is 0");
  ServiceRecord record;
  record.instance = std::string(label);
  record.service_type = "_kivo._tcp.local.";
  record.host = std::string(label) + ".local.";
  record.addresses = std::move(addresses);
  record.port = port;
  record.txt = {"api=v1"};
  return record;
}

std::unique_ptr<MdnsAdvertiser> start_advertisement(std::uint16_t port, const AdvertiserFactory& make) {
  std::unique_ptr<MdnsAdvertiser> advertiser = make ? make() : nullptr;
  if (!advertiser) return nullptr;
  const std::string name = label();
  auto record = build_service_record(name, port, local_ipv4_addresses());
  if (!record || !advertiser->advertise(*record)) {
    advertiser->stop();
    return nullptr;
  }
  logging::info(logging::kServerTarget, "mDNS yayını açık: {}.local:{}", name, port);
  return advertiser;
}

void withdraw(std::unique_ptr<MdnsAdvertiser> advertiser) {
  if (advertiser) advertiser->stop();
}

}  // namespace server::net
