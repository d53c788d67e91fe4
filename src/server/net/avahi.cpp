#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <mutex>

#include "server/net/net.h"

namespace server::net {

namespace {

// The daemon takes the type and the domain apart: "_kivo._tcp" in "local".
std::pair<std::string, std::string> type_and_domain(const std::string& service_type) {
  std::string type = service_type;
  if (type.ends_with('.')) type.pop_back();
  const auto dot = type.rfind('.');
  if (dot == std::string::npos || !type.starts_with('_')) return {type, ""};
  std::string domain = type.substr(dot + 1);
  type.resize(dot);
  if (domain.starts_with('_')) return {service_type, ""};  // "_x._tcp" without a domain
  return {type, domain};
}

std::string without_final_dot(std::string name) {
  if (name.ends_with('.')) name.pop_back();
  return name;
}

// The daemon publishes its records with its own lifetimes, which are the ones the record asks for
// (120 s for addresses, 4500 s for the rest); the client interface offers no way to set them.
class AvahiAdvertiser final : public MdnsAdvertiser {
 public:
  static std::unique_ptr<MdnsAdvertiser> create() {
    std::unique_ptr<AvahiAdvertiser> advertiser(new AvahiAdvertiser());
    advertiser->poll_ = avahi_threaded_poll_new();
    if (advertiser->poll_ == nullptr) return nullptr;
    int error = 0;
    // Without AVAHI_CLIENT_NO_FAIL creation fails at once when no daemon answers on the bus.
    advertiser->client_ =
        avahi_client_new(avahi_threaded_poll_get(advertiser->poll_), AvahiClientFlags(0), nullptr, nullptr, &error);
    if (advertiser->client_ == nullptr) return nullptr;
    if (avahi_threaded_poll_start(advertiser->poll_) < 0) return nullptr;
    advertiser->running_ = true;
    return advertiser;
  }

  ~AvahiAdvertiser() override { stop(); }

  util::Status advertise(const ServiceRecord& record) override {
    std::lock_guard guard(mutex_);
    if (client_ == nullptr) return util::fail("the advertiser has stopped");
    avahi_threaded_poll_lock(poll_);
    auto published = publish(record);
    avahi_threaded_poll_unlock(poll_);
    return published;
  }

  void stop() override {
    std::lock_guard guard(mutex_);
    if (poll_ == nullptr) return;
    // The event thread must be gone before the client is freed from here; freeing the client
    // releases its entry group, which withdraws the records.
    if (running_) avahi_threaded_poll_stop(poll_);
    running_ = false;
    if (client_ != nullptr) avahi_client_free(client_);
    client_ = nullptr;
    avahi_threaded_poll_free(poll_);
    poll_ = nullptr;
  }

 private:
  AvahiAdvertiser() = default;

  util::Failure failure(const char* step) const {
    return util::fail(std::string(step) + ": " + avahi_strerror(avahi_client_errno(client_)));
  }

  // Called with the event thread's lock held.
  util::Status publish(const ServiceRecord& record) {
    if (group_ == nullptr) group_ = avahi_entry_group_new(client_, nullptr, nullptr);
    if (group_ == nullptr) return failure("entry group");
    avahi_entry_group_reset(group_);

    const std::string host = without_final_dot(record.host);
    for (const Ipv4& address : record.addresses) {
      AvahiAddress a{};
      if (avahi_address_parse(address.to_string().c_str(), AVAHI_PROTO_INET, &a) == nullptr) {
        return util::fail("address " + address.to_string());
      }
      // No reverse entry: the daemon already answers for the address under the machine's own name.
      if (avahi_entry_group_add_address(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AVAHI_PUBLISH_NO_REVERSE, host.c_str(),
                                        &a) < 0) {
        return failure("address record");
      }
    }

    AvahiStringList* txt = nullptr;
    for (const std::string& entry : record.txt) txt = avahi_string_list_add(txt, entry.c_str());
    const auto [type, domain] = type_and_domain(record.service_type);
    const int added = avahi_entry_group_add_service_strlst(
        group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), record.instance.c_str(), type.c_str(),
        domain.empty() ? nullptr : domain.c_str(), host.c_str(), record.port, txt);
    avahi_string_list_free(txt);
    if (added < 0) return failure("service");
    if (avahi_entry_group_commit(group_) < 0) return failure("commit");
    return util::ok();
  }

  std::mutex mutex_;  // advertise() and stop() may come from different threads
  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;  // freed with the client
  bool running_ = false;
};

}  // namespace

std::unique_ptr<MdnsAdvertiser> make_avahi_advertiser() { return AvahiAdvertiser::create(); }

}  // namespace server::net
