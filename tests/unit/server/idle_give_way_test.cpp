// The real server while other hosts hold every connection it allows: connections that have carried
// no paired device's request (handshakes, idle ones, ones that asked without a token) give way to a
// new connection, so a paired phone is still served, and a phone's connection is never the one to
// go. Small caps keep each case quick; every connection goes to loopback from 127.0.0.x.
#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/server_host.h"
#include "server/h2_client.h"
#include "server/real_server_fixture.h"
#include "server/server.h"
#include "server/tls_client.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

// One HTTP/1.1 connection over TLS from a local address of the test's choice, offering no ALPN.
// Every read and write gives up after 5 s, so a server that neither answers nor closes fails the
// case instead of holding it.
class Http1Line {
 public:
  Http1Line(std::uint16_t port, const std::string& from) : fd_(connect_loopback(port, from, 5s)) {
    if (fd_ < 0) return;
    ssl_ = client_handshake(shared_client_context({}), fd_);
    served_ = ssl_ != nullptr;
  }
  ~Http1Line() {
    ssl_.reset();
    if (fd_ >= 0) ::close(fd_);
  }
  Http1Line(const Http1Line&) = delete;
  Http1Line& operator=(const Http1Line&) = delete;

  // The server took the connection and finished the handshake.
  bool served() const { return served_; }

  // Sends one request and reads its reply, head and body; "" when the connection ends first.
  std::string ask(const std::string& request) {
    if (!served_ || SSL_write(ssl_.get(), request.data(), static_cast<int>(request.size())) <= 0) return "";
    std::string reply;
    std::size_t head_end = std::string::npos;
    std::size_t length = 0;
    char chunk[4096];
    while (head_end == std::string::npos || reply.size() < head_end + length) {
      const int n = SSL_read(ssl_.get(), chunk, sizeof chunk);
      if (n <= 0) return "";
      reply.append(chunk, static_cast<std::size_t>(n));
      if (head_end == std::string::npos && (head_end = reply.find("\r\n\r\n")) != std::string::npos) {
        head_end += 4;
        const auto field = reply.find("Content-Length: ");
        if (field != std::string::npos && field < head_end) length = std::stoul(reply.substr(field + 16));
      }
    }
    return reply;
  }

 private:
  int fd_ = -1;
  ClientTls ssl_;
  bool served_ = false;
};

// An HTTP/2 connection from `from`, or null when the server refused it.
std::unique_ptr<H2Connection> try_http2(std::uint16_t port, const std::string& from) {
  try {
    return std::make_unique<H2Connection>(port, from);
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

// The status of one GET on an HTTP/2 connection; 0 when none came within 5 s.
int status_of(H2Connection& connection, const std::string& path, const H2Connection::Headers& headers = {}) {
  const auto id = connection.request("GET", path, headers);
  connection.pump([&] { return connection.outcome(id)->closed; }, 5s);
  return connection.outcome(id)->status;
}

std::string http1_ping(const std::string& authorization) {
  return "GET /api/v1/ping HTTP/1.1\r\nHost: x\r\n" + (authorization.empty() ? "" : authorization + "\r\n") + "\r\n";
}

// How a connection that fills a place behaves once connected.
enum class Filler {
  Handshaking,           // TCP only: its TLS handshake never begins
  IdleHttp1,             // through TLS (HTTP/1.1), then nothing
  IdleHttp2,             // through TLS and the HTTP/2 preface, then nothing
  UnauthenticatedHttp1,  // one GET /api/v1/ping without a token (401), kept alive
  UnauthenticatedHttp2,  // the same on an HTTP/2 stream
};

const char* name_of(Filler filler) {
  switch (filler) {
    case Filler::Handshaking: return "still in its handshake";
    case Filler::IdleHttp1: return "idle after TLS, HTTP/1.1";
    case Filler::IdleHttp2: return "idle after TLS, HTTP/2";
    case Filler::UnauthenticatedHttp1: return "one request without a token, HTTP/1.1";
    case Filler::UnauthenticatedHttp2: return "one request without a token, HTTP/2";
  }
  return "";
}

// One connection holding a place, whichever kind; closed when destroyed.
struct Occupant {
  int fd = -1;
  std::unique_ptr<Http1Line> http1;
  std::unique_ptr<H2Connection> http2;
  ~Occupant() {
    if (fd >= 0) ::close(fd);
  }
};

std::unique_ptr<Occupant> occupy(std::uint16_t port, const std::string& from, Filler filler) {
  auto occupant = std::make_unique<Occupant>();
  switch (filler) {
    case Filler::Handshaking:
      occupant->fd = connect_loopback(port, from);
      EXPECT_GE(occupant->fd, 0);
      break;
    case Filler::IdleHttp1:
    case Filler::UnauthenticatedHttp1:
      occupant->http1 = std::make_unique<Http1Line>(port, from);
      EXPECT_TRUE(occupant->http1->served());
      if (filler == Filler::UnauthenticatedHttp1) {
        EXPECT_TRUE(occupant->http1->ask(http1_ping("")).starts_with("HTTP/1.1 401"));
      }
      break;
    case Filler::IdleHttp2:
    case Filler::UnauthenticatedHttp2:
      occupant->http2 = try_http2(port, from);
      EXPECT_TRUE(occupant->http2 != nullptr);
      if (occupant->http2 && filler == Filler::UnauthenticatedHttp2) {
        EXPECT_EQ(status_of(*occupant->http2, "/api/v1/ping"), 401);
      }
      break;
  }
  return occupant;
}

// One of the attackers' addresses, spread over four of them.
std::string attacker(std::size_t n) { return "127.0.0." + std::to_string(2 + n % 4); }

class IdleGiveWay : public RealServerTest {
 protected:
  static server::http::Limits caps(std::size_t total, std::size_t per_peer = server::http::kMaxConnectionsPerPeer) {
    server::http::Limits limits;
    limits.max_connections = total;
    limits.max_connections_per_peer = per_peer;
    return limits;
  }
  // Waits (5 s at most) until the server holds exactly `n` connections, handshakes included.
  bool holds(std::size_t n) {
    auto server = listener();
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (server->open_connections() != n && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
    return server->open_connections() == n;
  }
};

TEST_F(IdleGiveWay, PairedPhoneIsServedWhileOtherHostsFillTheServer) {
  constexpr std::size_t kCap = 8;
  start(caps(kCap));
  const auto auth = token_for_new_device();
  for (auto filler : {Filler::Handshaking, Filler::IdleHttp1, Filler::IdleHttp2, Filler::UnauthenticatedHttp1,
                      Filler::UnauthenticatedHttp2}) {
    SCOPED_TRACE(name_of(filler));
    std::vector<std::unique_ptr<Occupant>> fillers;
    for (std::size_t n = 0; n < kCap; ++n) fillers.push_back(occupy(port_, attacker(n), filler));
    ASSERT_TRUE(holds(kCap));
    // Each ping comes on a connection of its own and keeps it, so every one of them finds the
    // server full.
    std::vector<std::unique_ptr<HttpsClient>> phone;
    for (bool h2 : {false, true}) {
      for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(std::string(h2 ? "HTTP/2" : "HTTP/1.1") + " ping " + std::to_string(n));
        phone.push_back(std::make_unique<HttpsClient>(port_));
        const auto reply = phone.back()->fetch("/api/v1/ping", {.http2 = h2, .headers = {auth}});
        EXPECT_EQ(reply.status, 200) << curl_easy_strerror(reply.code);
      }
    }
    // The cap still holds: a connection that made room has gone.
    EXPECT_TRUE(holds(kCap));
    phone.clear();
    fillers.clear();
    ASSERT_TRUE(holds(0));
  }
}

TEST_F(IdleGiveWay, PairedConnectionKeepsItsPlaceWhileNewConnectionsTakeTheOthers) {
  constexpr std::size_t kCap = 8;
  start(caps(kCap));
  const auto auth = token_for_new_device();
  struct Case {
    const char* name;
    bool h2;
    bool with_body;  // the phone's first request: a till entry whose body follows its headers
  };
  const Case cases[] = {
      {"HTTP/1.1", false, false},
      {"HTTP/2, a request that ends with its headers", true, false},
      {"HTTP/2, a request whose body follows", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The phone's connection, which it keeps: one authenticated request on it so far.
    std::unique_ptr<Http1Line> phone1;
    std::unique_ptr<H2Connection> phone2;
    std::function<bool()> phone_ping;
    if (c.h2) {
      phone2 = try_http2(port_, "127.0.0.1");
      ASSERT_TRUE(phone2);
      phone_ping = [&] { return status_of(*phone2, "/api/v1/ping", {header_field(auth)}) == 200; };
    } else {
      phone1 = std::make_unique<Http1Line>(port_, "127.0.0.1");
      ASSERT_TRUE(phone1->served());
      phone_ping = [&] { return phone1->ask(http1_ping(auth)).starts_with("HTTP/1.1 200"); };
    }
    if (c.with_body) {
      const auto id =
          phone2->request("POST", "/api/v1/till/manual", {header_field(auth)},
                          std::string(R"({"direction":"out","method":"cash","amount":100,"category":"Deneme"})"));
      ASSERT_TRUE(phone2->pump([&] { return phone2->outcome(id)->closed; }, 5s));
      ASSERT_EQ(phone2->outcome(id)->status, 200) << phone2->outcome(id)->body;
    } else {
      ASSERT_TRUE(phone_ping());
    }
    // Every other connection from an address of its own, as a host with many IPv6 addresses has
    // them: no address holds more places than the phone's, whose connection is the oldest.
    auto address = [](std::size_t n) { return "127.0.0." + std::to_string(2 + n); };
    std::vector<std::unique_ptr<Occupant>> others;
    for (std::size_t n = 0; n + 1 < kCap; ++n) others.push_back(occupy(port_, address(n), Filler::IdleHttp2));
    ASSERT_TRUE(holds(kCap));
    // Three times as many new connections as there are places: each is served, and takes the
    // place of one of the others (an earlier newcomer among them), never the phone's.
    std::size_t served = 0;
    std::vector<std::unique_ptr<H2Connection>> newcomers;
    for (std::size_t n = 0; n < 3 * kCap; ++n) {
      auto newcomer = try_http2(port_, address(kCap + n));
      served += newcomer != nullptr;
      newcomers.push_back(std::move(newcomer));
    }
    EXPECT_EQ(served, 3 * kCap);
    ASSERT_TRUE(holds(kCap));
    EXPECT_TRUE(phone_ping()) << "the phone's connection lost its place";
    if (phone2) {
      EXPECT_TRUE(phone2->open());
    }
    newcomers.clear();
    others.clear();
    phone1.reset();
    phone2.reset();
    ASSERT_TRUE(holds(0));
  }
}

TEST_F(IdleGiveWay, WhichConnectionGivesWay) {
  struct Held {
    std::string from;
    bool paired;
  };
  struct Case {
    std::string name;
    std::size_t cap, per_peer;
    std::vector<Held> held;  // connected in this order, the oldest first
    std::string newcomer;
    int gives_way;  // the index of the connection closed for the newcomer; -1: the newcomer is refused
  };
  const std::vector<Case> cases = {
      {"the address that holds the most gives up its oldest, not the oldest of all",
       6,
       3,
       {{"127.0.0.3", false},
        {"127.0.0.2", false},
        {"127.0.0.2", false},
        {"127.0.0.2", false},
        {"127.0.0.4", false},
        {"127.0.0.4", false}},
       "127.0.0.5",
       1},
      {"between addresses that hold as many, the oldest goes",
       4,
       3,
       {{"127.0.0.2", false}, {"127.0.0.3", false}, {"127.0.0.4", false}, {"127.0.0.5", false}},
       "127.0.0.6",
       0},
      {"paired connections stay, however many their address holds",
       4,
       3,
       {{"127.0.0.2", true}, {"127.0.0.2", true}, {"127.0.0.2", true}, {"127.0.0.3", false}},
       "127.0.0.4",
       3},
      {"a server full of paired connections refuses the newcomer",
       3,
       3,
       {{"127.0.0.2", true}, {"127.0.0.3", true}, {"127.0.0.4", true}},
       "127.0.0.5",
       -1},
      {"an address at its own cap is refused, not given way to",
       6,
       3,
       {{"127.0.0.2", false}, {"127.0.0.2", false}, {"127.0.0.2", false}},
       "127.0.0.2",
       -1},
  };
  const auto auth = token_for_new_device();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(caps(c.cap, c.per_peer));
    std::vector<std::unique_ptr<H2Connection>> held;
    for (const auto& h : c.held) {
      held.push_back(try_http2(port_, h.from));
      ASSERT_TRUE(held.back());
      if (h.paired) {
        ASSERT_EQ(status_of(*held.back(), "/api/v1/ping", {header_field(auth)}), 200);
      }
    }
    ASSERT_TRUE(holds(c.held.size()));
    auto newcomer = try_http2(port_, c.newcomer);
    EXPECT_EQ(newcomer != nullptr, c.gives_way >= 0);
    if (newcomer) {
      EXPECT_EQ(status_of(*newcomer, "/api/v1/info"), 200);
    }
    ASSERT_TRUE(holds(c.held.size()));
    for (std::size_t i = 0; i < held.size(); ++i) {
      SCOPED_TRACE("connection " + std::to_string(i) + " from " + c.held[i].from);
      if (static_cast<int>(i) == c.gives_way) {
        EXPECT_TRUE(held[i]->pump([&] { return held[i]->ended(); }, 5s)) << "still open";
      } else {
        EXPECT_EQ(status_of(*held[i], "/api/v1/info"), 200) << "closed";
      }
    }
    held.clear();
    newcomer.reset();
    server::stop_command(app::server_host(app_));
  }
}

}  // namespace
}  // namespace server_test
