#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paths/temp_home.h"
#include "server/net/net.h"
#include "support/log_capture.h"

namespace {

using server::net::build_service_record;
using server::net::Ipv4;
using server::net::MdnsAdvertiser;
using server::net::ServiceRecord;

Ipv4 v4(const char* text) { return boost::asio::ip::make_address_v4(text); }

TEST(ServiceRecord, CarriesTheFixedValues) {
  auto record = build_service_record("kivo-dukkan", 8443, {v4("10.0.0.5"), v4("192.168.1.20")});
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_EQ(record->instance, "kivo-dukkan");
  EXPECT_EQ(record->service_type, "_kivo._tcp.local.");
  EXPECT_EQ(record->host, "kivo-dukkan.local.");
  EXPECT_EQ(record->addresses, (std::vector<Ipv4>{v4("10.0.0.5"), v4("192.168.1.20")}));
  EXPECT_EQ(record->port, 8443);
  EXPECT_EQ(record->txt, std::vector<std::string>{"api=v1"});
  EXPECT_EQ(record->address_ttl, 120u);
  EXPECT_EQ(record->other_ttl, 4500u);
  EXPECT_EQ(record->priority, 0);
  EXPECT_EQ(record->weight, 0);
}

TEST(ServiceRecord, AcceptsWhatFitsAndRefusesWhatCannotBePublished) {
  struct Case {
    std::string label;
    std::uint16_t port;
    bool accepted;
  };
  const std::string turkish = "kivo-i\xCC\x87stanbul-pc";
  const Case cases[] = {
      {"kivo-kivo", 8443, true},
      {turkish, 1024, true},
      {"kivo-" + std::string(58, 'a'), 65535, true},  // 63 bytes: one full DNS label
      {"kivo-" + std::string(59, 'a'), 8443, false},
      {"kivo-" + std::string(29, 'a') + "\xC3\xA7", 8443, true},   // 36 bytes
      {"kivo-" + std::string(57, 'a') + "\xC3\xA7", 8443, false},  // 64 bytes, 63 characters
      {"kivo-a.b", 8443, false},
      {"kivo-a\tb", 8443, false},
      {"kivo-a\x7F", 8443, false},
      {"", 8443, false},
      {"kivo-kivo", 0, false},
  };
  for (const auto& c : cases) {
    auto record = build_service_record(c.label, c.port, {});
    EXPECT_EQ(record.ok(), c.accepted) << c.label << " port " << c.port;
    if (record.ok()) {
      EXPECT_EQ(record->host, c.label + ".local.");
      EXPECT_TRUE(record->addresses.empty());
    }
  }
}

// Records what the server's start asks of it; refuses to publish when told to.
class FakeAdvertiser : public MdnsAdvertiser {
 public:
  struct Log {
    std::vector<ServiceRecord> published;
    int stops = 0;
  };
  FakeAdvertiser(Log& log, bool refuse) : log_(log), refuse_(refuse) {}
  util::Status advertise(const ServiceRecord& record) override {
    if (refuse_) return util::fail("refused");
    log_.published.push_back(record);
    return util::ok();
  }
  void stop() override { ++log_.stops; }

 private:
  Log& log_;
  bool refuse_;
};

class Advertisement : public ::testing::Test {
 protected:
  std::string log() const { return log_capture_.lines(); }

  server::net::AdvertiserFactory fake(bool refuse) {
    return [this, refuse] { return std::make_unique<FakeAdvertiser>(log_, refuse); };
  }

  core_test::TempFolder folder_;
  test_support::LogCapture log_capture_{folder_.path()};
  FakeAdvertiser::Log log_;
};

TEST_F(Advertisement, PublishesTheLabelAddressesAndPortAndSaysSo) {
  core_test::ScopedVariable name("COMPUTERNAME", "Dukkan");
  auto advertiser = server::net::start_advertisement(8443, fake(false));
  ASSERT_NE(advertiser, nullptr);
  ASSERT_EQ(log_.published.size(), 1u);
  const ServiceRecord& record = log_.published.front();
  EXPECT_EQ(record.instance, "kivo-dukkan");
  EXPECT_EQ(record.host, "kivo-dukkan.local.");
  EXPECT_EQ(record.port, 8443);
  EXPECT_EQ(record.addresses, server::net::local_ipv4_addresses());
  EXPECT_EQ(log(), "[INFO][app_lib::server] mDNS yayını açık: kivo-dukkan.local:8443\n");
  EXPECT_EQ(log_.stops, 0);

  server::net::withdraw(std::move(advertiser));
  EXPECT_EQ(log_.stops, 1);
  server::net::withdraw(nullptr);  // a server that ran without advertisement
}

TEST_F(Advertisement, WithoutComputerNameUsesTheFallbackWord) {
  core_test::ScopedVariable name("COMPUTERNAME", std::nullopt);
  auto advertiser = server::net::start_advertisement(9000, fake(false));
  ASSERT_NE(advertiser, nullptr);
  ASSERT_EQ(log_.published.size(), 1u);
  EXPECT_EQ(log_.published.front().host, "kivo-kivo.local.");
  EXPECT_EQ(log(), "[INFO][app_lib::server] mDNS yayını açık: kivo-kivo.local:9000\n");
}

// Every failure on the way ends the same: no advertisement, the advertiser released, no line.
TEST_F(Advertisement, FailsSilently) {
  struct Case {
    const char* name;
    std::optional<std::string> computer_name;
    server::net::AdvertiserFactory factory;
    int stops;
  };
  const Case cases[] = {
      {"not_created", "Dukkan", [] { return std::unique_ptr<MdnsAdvertiser>(); }, 0},
      {"registration_refused", "Dukkan", fake(true), 1},
      {"record_refused", "Dukkan.PC", fake(false), 1},
      {"no_factory", "Dukkan", nullptr, 0},
  };
  for (const auto& c : cases) {
    log_ = {};
    core_test::ScopedVariable name("COMPUTERNAME", c.computer_name);
    EXPECT_EQ(server::net::start_advertisement(8443, c.factory), nullptr) << c.name;
    EXPECT_TRUE(log_.published.empty()) << c.name;
    EXPECT_EQ(log_.stops, c.stops) << c.name;
  }
  EXPECT_EQ(log(), "");
}

// With no daemon on the bus the real backend cannot be made, and the start carries on without it.
TEST_F(Advertisement, RealBackendWithoutDaemonGivesNone) {
  core_test::ScopedVariable bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder_.path() / "no-bus").string());
  EXPECT_EQ(server::net::make_avahi_advertiser(), nullptr);
  EXPECT_EQ(server::net::start_advertisement(8443), nullptr);
  EXPECT_EQ(log(), "");
}

}  // namespace
