// The socket the real server accepts, looked at from inside this process: replies go out as they
// are written, not held for the client's acknowledgement. Every connection goes to 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/server_host.h"
#include "server/https_client.h"
#include "server/server.h"
#include "support/shop_db.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::optional<std::uint16_t> port_of(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                       : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (got != 0 || address.sin_family != AF_INET) return std::nullopt;
  return ntohs(address.sin_port);
}

// The descriptor of this process whose local port is `local` and whose peer's port is `remote`:
// the server's end of a connection the test opened.
std::optional<int> socket_between(std::uint16_t local, std::uint16_t remote) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    if (port_of(fd, false) == local && port_of(fd, true) == remote) return fd;
  }
  return std::nullopt;
}

TEST(AcceptedSocket, SendsWithoutWaitingForAcknowledgements) {
  test_support::ShopDb db;
  shell::App app;
  app.manage(std::shared_ptr<db::PoolRegistry>(&db.registry(), [](db::PoolRegistry*) {}));
  app.manage(server::ServerManager::create());
  server::set_advertiser_factory([] { return std::unique_ptr<server::net::MdnsAdvertiser>(); });
  const auto port = server_test::free_port();
  ASSERT_TRUE(server::start_command(app::server_host(app), port).ok());

  asio::io_context io;
  tcp::socket client(io);
  client.connect({asio::ip::address_v4::loopback(), port});
  const auto client_port = client.local_endpoint().port();
  std::optional<int> server_end;
  for (int i = 0; i < 200 && !server_end; ++i) {
    server_end = socket_between(port, client_port);
    if (!server_end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(server_end.has_value()) << "the server never accepted the connection";
  // The option is set just after the accept returns: give the server a moment to get there.
  int no_delay = 0;
  for (int i = 0; i < 200 && no_delay == 0; ++i) {
    socklen_t length = sizeof no_delay;
    ASSERT_EQ(::getsockopt(*server_end, IPPROTO_TCP, TCP_NODELAY, &no_delay, &length), 0);
    if (no_delay == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(no_delay, 0);
  server::stop_command(app::server_host(app));
}

}  // namespace
