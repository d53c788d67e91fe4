// The real server's accept loop when this process runs out of descriptors: it waits and tries
// again, and serves the waiting connection once descriptors are back. A program of its own, since
// the sanitizer build lets only this one report the undefined-behaviour checker's vptr findings
// without stopping: the checker opens a pipe to read an object's type when its cache misses, and
// with no descriptor left it reports every object it looks at as one of no known type.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "server/real_server_fixture.h"

namespace server_test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

using DescriptorExhaustion = RealServerTest;

// Fills the descriptor table of this process, the server's as well, until it is given back.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    std::size_t open = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
    rlimit low = saved_;
    low.rlim_cur = open + 16;
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
  }
  ~DescriptorsExhausted() {
    for (int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> held_;
};

TEST_F(DescriptorExhaustion, AcceptWaitsWhileDescriptorsRunOut) {
  start();
  auto server = listener();
  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  asio::ssl::stream<tcp::socket> client(io, tls);
  client.next_layer().open(tcp::v4());  // its descriptor is taken before there are none left
  std::uint64_t failures = 0;
  {
    DescriptorsExhausted full;
    client.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (server->accept_failures() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    ASSERT_GT(server->accept_failures(), 0u) << "the accept never ran out of descriptors";
    const auto first = server->accept_failures();
    std::this_thread::sleep_for(1s);
    failures = server->accept_failures() - first;
  }
  // A retry every 200 ms, not one after another on the same failure.
  EXPECT_LE(failures, 8u);
  // Once descriptors are back, the waiting connection is served.
  boost::system::error_code ec;
  client.handshake(asio::ssl::stream_base::client, ec);
  EXPECT_FALSE(ec) << ec.message();
}

}  // namespace
}  // namespace server_test
