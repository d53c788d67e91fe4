// The real advertiser against a real mDNS daemon. Both run in a private network namespace with a
// veth pair and a private system bus, so nothing is announced on the machine's own network.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "paths/temp_home.h"
#include "server/net/net.h"
#include "support/log_capture.h"
#include "support/programs.h"

namespace {

using namespace std::chrono_literals;
using test_support::run_program;

constexpr std::uint16_t kPort = 8443;
constexpr const char* kPrivateAddress = "192.168.77.1";
constexpr const char* kPublicAddress = "203.0.113.1";

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ';')) out.push_back(field);
  return out;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Repeats `attempt` until it gives true or `limit` has passed.
template <class F>
bool eventually(F attempt, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (attempt()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(250ms);
  }
}

// The two ends of a veth pair: one private address, one public one. False when the machine has no
// veth pairs to give.
bool make_network() {
  auto pair = run_program({"ip", "link", "add", "kv0", "type", "veth", "peer", "name", "kv1"});
  if (pair.status != 0) {
    std::fprintf(stderr, "no veth pair: %s", pair.output.c_str());
    return false;
  }
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "link", "set", "lo", "up"},
      {"ip", "addr", "add", std::string(kPrivateAddress) + "/24", "dev", "kv0"},
      {"ip", "addr", "add", std::string(kPublicAddress) + "/24", "dev", "kv1"},
      {"ip", "link", "set", "kv0", "up"},
      {"ip", "link", "set", "kv1", "up"},
  };
  for (const auto& step : steps) {
    auto result = run_program(step);
    EXPECT_EQ(result.status, 0) << step[1] << " " << step[2] << ": " << result.output;
  }
  return true;
}

constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)";

constexpr const char* kDaemonConfig = R"([server]
host-name=kivo-test-daemon
use-ipv4=yes
use-ipv6=no
allow-interfaces=kv0
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
)";

// Runs only in the copy of this binary inside the namespace (see the test below).
TEST(MdnsInPrivateNetwork, AdvertisesInsideItsNamespace) {
  KIVO_ONLY_INSIDE_PRIVATE_NETWORK("MdnsInPrivateNetwork.ResolvesAndBrowsesTheAdvertisedServer");
  if (!make_network()) {
    KIVO_SKIP_WITHOUT_PRIVATE_NETWORK("this machine cannot make veth pairs");
  }
  ASSERT_FALSE(HasFailure());
  // The public end is not a local address; the private one is the whole list.
  EXPECT_EQ(server::net::local_ipv4_addresses(),
            std::vector<server::net::Ipv4>{boost::asio::ip::make_address_v4(kPrivateAddress)});

  // The daemon keeps its pid file and socket in /run/avahi-daemon: a private /run holds them.
  ASSERT_EQ(::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755"), 0) << std::strerror(errno);
  ASSERT_EQ(::mkdir("/run/avahi-daemon", 0755), 0);

  core_test::TempFolder folder;
  const auto socket = folder.path() / "system_bus";
  write_file(folder.path() / "bus.conf", std::regex_replace(kBusConfig, std::regex("@SOCKET@"), socket.string()));
  write_file(folder.path() / "avahi.conf", kDaemonConfig);
  test_support::BackgroundProgram bus(
      {"dbus-daemon", "--config-file=" + (folder.path() / "bus.conf").string(), "--nofork", "--nopidfile"},
      (folder.path() / "bus.log").string());
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(socket); }, 10s)) << "no bus";
  core_test::ScopedVariable bus_address("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + socket.string());
  test_support::BackgroundProgram daemon(
      {"avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "-f", (folder.path() / "avahi.conf").string()},
      (folder.path() / "avahi.log").string());

  test_support::LogCapture log(folder.path());

  core_test::ScopedVariable name("COMPUTERNAME", "Kasa-PC");
  const std::string host = "kivo-kasa-pc.local";
  std::unique_ptr<server::net::MdnsAdvertiser> advertiser;
  ASSERT_TRUE(eventually([&] {
    advertiser = server::net::start_advertisement(kPort);
    return advertiser != nullptr;
  })) << "the daemon never answered: "
      << core_test::read_bytes(folder.path() / "avahi.log");
  EXPECT_EQ(log.lines(), "[INFO][app_lib::server] mDNS yayını açık: kivo-kasa-pc.local:8443\n");

  std::string resolved;
  EXPECT_TRUE(eventually([&] {
    resolved = run_program({"avahi-resolve", "-4", "-n", host}, 10s).output;
    return resolved == host + "\t" + kPrivateAddress + "\n";
  })) << resolved;

  std::string browsed;
  bool found = false;
  EXPECT_TRUE(eventually([&] {
    browsed = run_program({"avahi-browse", "-rpt", "_kivo._tcp"}, 10s).output;
    std::stringstream lines(browsed);
    for (std::string line; std::getline(lines, line);) {
      const auto f = fields(line);
      // =;interface;protocol;name;type;domain;host;address;port;txt
      if (f.size() < 10 || f[0] != "=") continue;
      EXPECT_EQ(f[3], "kivo-kasa-pc");
      EXPECT_EQ(f[4], "_kivo._tcp");
      EXPECT_EQ(f[5], "local");
      EXPECT_EQ(f[6], host);
      EXPECT_EQ(f[7], kPrivateAddress);
      EXPECT_EQ(f[8], std::to_string(kPort));
      EXPECT_EQ(f[9], "\"api=v1\"");
      found = true;
    }
    return found;
  })) << browsed;

  server::net::withdraw(std::move(advertiser));
  EXPECT_TRUE(eventually([&] {
    browsed = run_program({"avahi-browse", "-pt", "_kivo._tcp"}, 10s).output;
    return browsed.find("kivo-kasa-pc") == std::string::npos;
  })) << "still announced after the stop: "
      << browsed;
}

TEST(MdnsInPrivateNetwork, ResolvesAndBrowsesTheAdvertisedServer) {
  auto run = test_support::rerun_in_private_network("MdnsInPrivateNetwork.AdvertisesInsideItsNamespace");
  if (run.outcome == test_support::NamespaceOutcome::NotAllowed) {
    KIVO_SKIP_WITHOUT_PRIVATE_NETWORK(
        "this machine does not allow private network namespaces, so the real mDNS test cannot run: " << run.output);
  }
  if (run.outcome == test_support::NamespaceOutcome::Skipped) {
    KIVO_SKIP_WITHOUT_PRIVATE_NETWORK(run.output);
  }
  EXPECT_EQ(run.outcome, test_support::NamespaceOutcome::Passed) << run.output;
}

}  // namespace
