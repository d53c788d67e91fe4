// The real server on loopback: TLS, ALPN, both protocols into the same handlers, the limits, and
// the lifecycle commands. Every connection goes to 127.0.0.1 only.
#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <thread>

#include "app/server_host.h"
#include "registry/registry.h"
#include "server/h2_client.h"
#include "server/http/listener.h"
#include "server/raw_http1.h"
#include "server/real_server_fixture.h"
#include "server/server.h"
#include "support/programs.h"

namespace server_test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

TEST_F(RealServerTest, BothProtocolsReachTheSameHandlers) {
  start();
  const auto auth = token_for_new_device();
  const std::string info =
      R"({"apiVersion":1,"product":"KIVO ZADUVA","shopName":"KIVO ZADUVA","version":")" + app_.config().version + "\"}";
  struct Case {
    std::string name;
    FetchOptions options;
    long version;
  };
  const std::vector<Case> cases = {
      {"HTTP/2 by ALPN", {.http2 = true}, CURL_HTTP_VERSION_2_0},
      {"HTTP/1.1 by ALPN", {}, CURL_HTTP_VERSION_1_1},
      {"no ALPN at all", {.http2 = true, .no_alpn = true}, CURL_HTTP_VERSION_1_1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = fetch(port_, "/api/v1/info", c.options);
    ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.version, c.version);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, info);

    auto options = c.options;
    options.headers = {auth};
    got = fetch(port_, "/api/v1/ping", options);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, R"({"deviceName":"Deneme","ok":true,"version":")" + app_.config().version + "\"}");

    got = fetch(port_, "/api/v1/ping", c.options);
    EXPECT_EQ(got.status, 401);

    got = fetch(port_, "/panel-icon.svg", {.http2 = c.options.http2, .no_alpn = c.options.no_alpn, .method = "HEAD"});
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.body.empty());
    EXPECT_NE(got.headers.find("max-age=86400"), std::string::npos);

    got = fetch(port_, "/nosuch", c.options);
    EXPECT_EQ(got.status, 404);
    EXPECT_TRUE(got.body.empty());
  }
}

TEST_F(RealServerTest, FingerprintSeenEqualsTheStatus) {
  start();
  const auto status = server::status_command(app::server_host(app_));
  EXPECT_EQ(status.dump().substr(0, 11), R"({"running":)");
  std::vector<std::string> keys;
  for (const auto& [key, value] : status.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"running", "port", "urls", "fingerprint", "deviceCount", "mdnsHost"}));
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["port"], port_);
  const auto seen = fetch(port_, "/api/v1/info", {.http2 = true});
  ASSERT_FALSE(seen.fingerprint.empty());
  EXPECT_EQ(seen.fingerprint, status["fingerprint"].get<std::string>());
  EXPECT_EQ(seen.fingerprint.size(), 95u);
}

TEST_F(RealServerTest, BodyLimitDeclaredAndChunked) {
  start();
  const std::string over(262145, 'x');
  for (bool h2 : {false, true}) {
    SCOPED_TRACE(h2 ? "HTTP/2" : "HTTP/1.1");
    const auto t0 = std::chrono::steady_clock::now();
    auto got = fetch(port_, "/api/v1/sales", {.http2 = h2, .method = "POST", .body = over});
    EXPECT_EQ(got.status, 413);
    EXPECT_EQ(got.body, "length limit exceeded");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    got = fetch(port_, "/api/v1/pair", {.http2 = h2, .method = "POST", .body = over, .chunked = !h2});
    EXPECT_EQ(got.status, 413);
  }
  // The chunked body past the limit reaches the body-reading handler as an unreadable body.
  const auto auth = token_for_new_device();
  const auto got = fetch(port_, "/api/v1/sales", {.method = "POST", .headers = {auth}, .body = over, .chunked = true});
  EXPECT_EQ(got.status, 400);
  EXPECT_EQ(got.body, R"({"error":"Istek govdesi okunamadi."})");
}

TEST_F(RealServerTest, ExpectContinueOnlyWithinTheLimit) {
  start();
  asio::io_context io;
  asio::ssl::context context(asio::ssl::context::tls_client);
  auto exchange = [&](std::uint64_t declared) {
    asio::ssl::stream<tcp::socket> stream(io, context);
    stream.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
    stream.handshake(asio::ssl::stream_base::client);
    const std::string head = "POST /api/v1/pair HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(declared) +
                             "\r\nExpect: 100-continue\r\n\r\n";
    asio::write(stream, asio::buffer(head));
    std::string reply(64, '\0');
    boost::system::error_code ec;
    const auto n = stream.read_some(asio::buffer(reply), ec);
    return reply.substr(0, n);
  };
  EXPECT_TRUE(exchange(10).starts_with("HTTP/1.1 100 Continue")) << exchange(10);
  EXPECT_TRUE(exchange(300000).starts_with("HTTP/1.1 413")) << exchange(300000);
}

// From a request's first byte to its last header line: a client that sends its headers once and
// stops, or one byte at a time often enough to keep a read pending, is closed within the header
// time of its first byte, not of its last.
TEST_F(RealServerTest, SlowHeadersAreClosedAfterTheTimeout) {
  server::http::Limits limits;
  limits.header = 2s;
  start(limits);
  struct Case {
    std::string name;
    std::chrono::milliseconds every;  // a further header byte this often; 0: none
  };
  const std::vector<Case> cases = {{"written once and left", 0ms}, {"a byte every 300 ms", 300ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    asio::ssl::context context(asio::ssl::context::tls_client);
    asio::ssl::stream<tcp::socket> stream(io, context);
    stream.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
    stream.handshake(asio::ssl::stream_base::client);
    const auto t0 = std::chrono::steady_clock::now();
    asio::write(stream, asio::buffer(std::string("GET /api/v1/info HTTP/1.1\r\nHost: x\r\nX-Slow: ")));  // never ends
    bool closed = false;
    if (c.every.count() == 0) {
      char byte = 0;
      boost::system::error_code ec;
      EXPECT_EQ(stream.read_some(asio::buffer(&byte, 1), ec), 0u) << "answered a request whose headers never ended";
      closed = ec.failed() && std::chrono::steady_clock::now() - t0 < 6s;
    }
    // A write fails once the server has closed (the one after the close at the latest).
    while (!closed && c.every.count() > 0 && std::chrono::steady_clock::now() - t0 < 6s) {
      std::this_thread::sleep_for(c.every);
      boost::system::error_code ec;
      asio::write(stream, asio::buffer("a", 1), ec);
      closed = ec.failed();
    }
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(closed) << "still open after 6 s";
    EXPECT_GE(waited, 2s);
    EXPECT_LT(waited, 4s);
  }
}

// Every other HTTP/1.1 phase has its deadline too, each closed at its own: the idle time before
// the first request and between requests, the body time for a body that stops coming and for an
// answer its client never reads. The handler's own time has none (see ServingDeadline).
TEST_F(RealServerTest, Http1PhasesAreClosedAtTheirDeadlines) {
  server::http::Limits limits;
  limits.idle = 1s;
  limits.body = 3s;
  limits.header = 10s;
  start(limits);
  const auto auth = token_for_new_device();
  // A list of some 8 MB: far more than a small receive window and the server's send buffer take.
  db_.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
      "INSERT INTO phones (brand_id, model, status, ownership) "
      "SELECT 1, 'Toplu ' || i || ' ' || printf('%.8000c', 'x'), 'in_stock', 'stock' FROM n");
  auto server = listener();
  struct Case {
    std::string name;
    std::string sent;  // after the handshake; the client reads no more than `replies` answers
    int replies;
    std::chrono::milliseconds deadline;
    int receive_buffer = 0;
  };
  const std::vector<Case> cases = {
      {"no request at all", "", 0, limits.idle},
      {"none after an answer", "GET /api/v1/info HTTP/1.1\r\nHost: x\r\n\r\n", 1, limits.idle},
      // Its handler ran while a read was left pending to see the client's close: that read is
      // the one that waits for the next request, with the idle time.
      {"none after a handler's answer", "GET /api/v1/ping HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n\r\n", 1, limits.idle},
      {"a body that stops",
       "POST /api/v1/till/manual HTTP/1.1\r\nHost: x\r\n" + auth +
           "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"amount\"",
       0, limits.body},
      {"an answer never read", "GET /api/v1/phones HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n\r\n", 0, limits.body, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(wait_for([&] { return server->open_connections() == 0; }, 5s));
    RawHttp1 raw(port_, "127.0.0.1", c.receive_buffer);
    ASSERT_FALSE(raw.handshake());
    ASSERT_TRUE(wait_for([&] { return server->open_connections() == 1; }, 5s));
    if (!c.sent.empty()) raw.send(c.sent);
    for (int i = 0; i < c.replies; ++i) ASSERT_TRUE(raw.reply().starts_with("HTTP/1.1 200")) << i;
    if (c.receive_buffer > 0) {
      // The answer is being written, and held, while the client does not read.
      ASSERT_TRUE(wait_for([&] { return server->answer_bytes_held() > 0; }, 5s));
    }
    const auto from = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for([&] { return server->open_connections() == 0; }, c.deadline + 3s)) << "still open";
    const auto waited = std::chrono::steady_clock::now() - from;
    // The idle time and the body time are far enough apart to tell which one closed it.
    EXPECT_GE(waited, c.deadline - 100ms);
    EXPECT_LT(waited, c.deadline + 1500ms);
    EXPECT_EQ(server->answer_bytes_held(), 0u);
  }
}

TEST_F(RealServerTest, HeaderBlockOverTheLimitIsRefused) {
  start();
  const std::string big = "X-Big: " + std::string(9000, 'a');
  EXPECT_EQ(fetch(port_, "/api/v1/info", {.headers = {big}}).status, 431);
  EXPECT_EQ(fetch(port_, "/api/v1/info", {.headers = {"X-Small: " + std::string(7000, 'a')}}).status, 200);
  // HTTP/2: the stream is answered 431 as well, and the same connection goes on serving.
  H2Connection h2(port_);
  const auto refused = h2.request("GET", "/api/v1/info", {{"x-big", std::string(20000, 'a')}});
  ASSERT_TRUE(h2.pump([&] { return h2.outcome(refused)->closed; }, std::chrono::seconds(10)));
  EXPECT_EQ(h2.outcome(refused)->status, 431);
  EXPECT_EQ(h2.outcome(refused)->body, "header fields too large");
  EXPECT_FALSE(h2.outcome(refused)->reset.has_value());
  const auto next = h2.request("GET", "/api/v1/info");
  ASSERT_TRUE(h2.pump([&] { return h2.outcome(next)->closed; }, std::chrono::seconds(10)));
  EXPECT_EQ(h2.outcome(next)->status, 200);
  EXPECT_FALSE(h2.outcome(next)->reset.has_value());
  EXPECT_TRUE(h2.open());
}

TEST_F(RealServerTest, FiveHundredConnectionsServedAndAStopDrainsWithinFiveSeconds) {
  start();
  asio::io_context io;
  asio::ssl::context context(asio::ssl::context::tls_client);
  std::vector<std::unique_ptr<asio::ssl::stream<tcp::socket>>> streams;
  int ok = 0;
  for (int i = 0; i < 500; ++i) {
    auto stream = std::make_unique<asio::ssl::stream<tcp::socket>>(io, context);
    // Fifty from each of ten loopback addresses: one host alone may not hold that many.
    stream->next_layer().open(tcp::v4());
    stream->next_layer().bind(tcp::endpoint(asio::ip::make_address("127.0.0." + std::to_string(1 + i % 10)), 0));
    stream->next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
    stream->handshake(asio::ssl::stream_base::client);
    streams.push_back(std::move(stream));
  }
  // All 500 are open at once; each now asks once and keeps its connection.
  for (auto& stream : streams) {
    asio::write(*stream, asio::buffer(std::string("GET /api/v1/info HTTP/1.1\r\nHost: x\r\n\r\n")));
  }
  for (auto& stream : streams) {
    std::string reply(512, '\0');
    boost::system::error_code ec;
    const auto n = stream->read_some(asio::buffer(reply), ec);
    if (reply.substr(0, n).starts_with("HTTP/1.1 200")) ++ok;
  }
  EXPECT_EQ(ok, 500);

  const auto t0 = std::chrono::steady_clock::now();
  server::stop_command(app::server_host(app_));
  int closed = 0;
  for (auto& stream : streams) {
    char byte = 0;
    boost::system::error_code ec;
    stream->next_layer().non_blocking(false);
    (void)stream->read_some(asio::buffer(&byte, 1), ec);
    if (ec) ++closed;
  }
  EXPECT_EQ(closed, 500);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(5500));
  // The port is free again at once.
  asio::io_context probe_io;
  tcp::acceptor probe(probe_io);
  probe.open(tcp::v4());
  probe.set_option(asio::socket_base::reuse_address(true));
  boost::system::error_code ec;
  probe.bind(tcp::endpoint(asio::ip::address_v4::any(), port_), ec);
  EXPECT_FALSE(ec) << ec.message();
}

TEST_F(RealServerTest, LifecycleCommands) {
  // Below 1024 nothing changes.
  auto refused = server::start_command(app::server_host(app_), 1023);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Port 1024 veya üzeri olmalıdır.");
  EXPECT_EQ(registry::other::load().count("ServerEnabled"), 0u);

  start();
  auto prefs = registry::other::load();
  EXPECT_EQ(prefs["ServerEnabled"], 1);
  EXPECT_EQ(prefs["ServerPort"], port_);
  const auto first = server::status_command(app::server_host(app_))["fingerprint"].get<std::string>();

  // A restart on the same port closes the old listener before binding.
  ASSERT_TRUE(server::start_command(app::server_host(app_), port_).ok());
  EXPECT_EQ(fetch(port_, "/api/v1/info").status, 200);
  EXPECT_EQ(server::status_command(app::server_host(app_))["fingerprint"], first);  // the stored pair is kept

  // A taken port: the old server is stopped, the start fails with the message, status says stopped.
  asio::io_context io;
  tcp::acceptor other(io, tcp::endpoint(asio::ip::address_v4::any(), 0));
  const auto taken = other.local_endpoint().port();
  auto failed = server::start_command(app::server_host(app_), taken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            std::to_string(taken) + " portu başka bir program tarafından kullanılıyor. Ayarlardan farklı bir port seçin.");
  EXPECT_EQ(server::status_command(app::server_host(app_))["running"], false);
  EXPECT_EQ(registry::other::load()["ServerPort"], port_);

  // Renewal while running: new fingerprint served at once.
  start();
  auto renewed = server::regenerate_certificate_command(app::server_host(app_));
  ASSERT_TRUE(renewed.ok()) << renewed.error();
  EXPECT_NE(*renewed, first);
  EXPECT_EQ(server::status_command(app::server_host(app_))["fingerprint"], *renewed);
  EXPECT_EQ(fetch(port_, "/api/v1/info").fingerprint, *renewed);

  server::stop_command(app::server_host(app_));
  const auto stopped = server::status_command(app::server_host(app_));
  EXPECT_EQ(stopped.dump(), R"({"running":false,"port":)" + std::to_string(port_) +
                                R"(,"urls":[],"fingerprint":null,"deviceCount":0,"mdnsHost":null})");
  EXPECT_EQ(registry::other::load()["ServerEnabled"], 0);
  EXPECT_NE(fetch(port_, "/api/v1/info").code, CURLE_OK);

  // Renewal while stopped only replaces the pair.
  auto again = server::regenerate_certificate_command(app::server_host(app_));
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*again, *renewed);
  EXPECT_EQ(server::status_command(app::server_host(app_))["running"], false);
}

TEST_F(RealServerTest, AutostartOnlyForTheInteger1) {
  struct Case {
    std::string stored;  // JSON text of ServerEnabled, or "" for none
    bool starts;
  };
  const std::vector<Case> cases = {{"1", true},     {"1.0", false}, {"\"1\"", false},
                                   {"true", false}, {"0", false},   {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    server::stop_command(app::server_host(app_));
    const auto port = free_port();
    ASSERT_TRUE(registry::other::store("ServerPort", port).ok());
    if (c.stored.empty()) {
      std::filesystem::remove(registry::other::file());
      ASSERT_TRUE(registry::other::store("ServerPort", port).ok());
    } else {
      ASSERT_TRUE(registry::other::store("ServerEnabled", nlohmann::json::parse(c.stored)).ok());
    }
    server::autostart(app::server_host(app_));
    EXPECT_EQ(server::status_command(app::server_host(app_))["running"], c.starts);
    if (c.starts) {
      EXPECT_EQ(fetch(port, "/api/v1/info").status, 200);
    }
  }
}

TEST_F(RealServerTest, AdvertiserStartsWithTheServerAndIsWithdrawnAtStop) {
  struct Fake : server::net::MdnsAdvertiser {
    int* advertised;
    int* stopped;
    Fake(int* a, int* s) : advertised(a), stopped(s) {}
    util::Status advertise(const server::net::ServiceRecord&) override {
      ++*advertised;
      return util::ok();
    }
    void stop() override { ++*stopped; }
  };
  int advertised = 0;
  int stopped = 0;
  server::set_advertiser_factory([&] { return std::make_unique<Fake>(&advertised, &stopped); });
  start();
  EXPECT_EQ(advertised, 1);
  server::stop_command(app::server_host(app_));
  EXPECT_GE(stopped, 1);
  server::set_advertiser_factory([] { return std::unique_ptr<server::net::MdnsAdvertiser>(); });
}

// Runs only in the copy of this binary inside a private network namespace (see the test below):
// a veth pair with a private and a public end, and the server asked from each of them.
TEST_F(RealServerTest, GuardOverARealSocketInsideItsNamespace) {
  KIVO_ONLY_INSIDE_PRIVATE_NETWORK("PeerGuardInPrivateNetwork.PublicPeerRefusedPrivatePeerServed");
  using test_support::run_program;
  auto pair = run_program({"ip", "link", "add", "kg0", "type", "veth", "peer", "name", "kg1"});
  if (pair.status != 0) {
    KIVO_SKIP_WITHOUT_PRIVATE_NETWORK("this machine cannot make veth pairs: " << pair.output);
  }
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "link", "set", "lo", "up"},
      {"ip", "addr", "add", "192.168.77.1/24", "dev", "kg0"},
      {"ip", "addr", "add", "203.0.113.1/24", "dev", "kg1"},
      {"ip", "link", "set", "kg0", "up"},
      {"ip", "link", "set", "kg1", "up"},
  };
  for (const auto& step : steps) ASSERT_EQ(run_program(step).status, 0) << step[2];
  start();
  const std::string k403 = R"({"error":"Bu panele yalnizca yerel agdan erisilebilir."})";
  struct Case {
    std::string from;
    std::string path;
    long status;
  };
  const std::vector<Case> cases = {
      {"192.168.77.1", "/api/v1/info", 200}, {"192.168.77.1", "/", 200},
      {"203.0.113.1", "/api/v1/info", 403},  {"203.0.113.1", "/", 403},
      {"203.0.113.1", "/nosuch", 403},       {"203.0.113.1", "/api/v1/ping", 403},
  };
  for (const auto& c : cases) {
    for (bool h2 : {false, true}) {
      SCOPED_TRACE(c.from + " " + c.path + (h2 ? " h2" : " h1"));
      const auto got = fetch(port_, c.path, {.http2 = h2, .from = c.from, .host = "192.168.77.1"});
      ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
      EXPECT_EQ(got.status, c.status);
      if (c.status == 403) {
        EXPECT_EQ(got.body, k403);
      }
    }
  }
  // A refused peer does not keep its connection: asked to keep it alive, it is closed after the 403.
  for (const std::string from : {"203.0.113.1", "192.168.77.1"}) {
    SCOPED_TRACE("keep-alive from " + from);
    asio::io_context io;
    asio::ssl::context context(asio::ssl::context::tls_client);
    asio::ssl::stream<tcp::socket> stream(io, context);
    stream.next_layer().open(tcp::v4());
    stream.next_layer().bind(tcp::endpoint(asio::ip::make_address(from), 0));
    stream.next_layer().connect(tcp::endpoint(asio::ip::make_address("192.168.77.1"), port_));
    stream.handshake(asio::ssl::stream_base::client);
    asio::write(stream, asio::buffer(std::string("GET /api/v1/info HTTP/1.1\r\nHost: x\r\n\r\n")));
    std::string reply(4096, '\0');
    const auto n = stream.read_some(asio::buffer(reply));
    reply.resize(n);
    const bool refused = from == "203.0.113.1";
    EXPECT_TRUE(reply.starts_with(refused ? "HTTP/1.1 403" : "HTTP/1.1 200")) << reply;
    boost::system::error_code ec;
    std::array<char, 256> more{};
    stream.next_layer().non_blocking(false);
    // A second request on the same connection: answered only where the first one was served.
    asio::write(stream, asio::buffer(std::string("GET /api/v1/info HTTP/1.1\r\nHost: x\r\n\r\n")), ec);
    std::string second;
    while (!ec && second.find("\r\n") == std::string::npos) {
      const auto got = stream.read_some(asio::buffer(more), ec);
      second.append(more.data(), got);
    }
    EXPECT_EQ(second.starts_with("HTTP/1.1 200"), !refused) << second;
    EXPECT_EQ(second.empty(), refused) << second;
  }
  const auto status = server::status_command(app::server_host(app_));
  EXPECT_EQ(status["urls"], nlohmann::ordered_json::array({"https://192.168.77.1:" + std::to_string(port_)}));
}

TEST(PeerGuardInPrivateNetwork, PublicPeerRefusedPrivatePeerServed) {
  auto run = test_support::rerun_in_private_network("RealServerTest.GuardOverARealSocketInsideItsNamespace");
  if (run.outcome == test_support::NamespaceOutcome::NotAllowed) {
    KIVO_SKIP_WITHOUT_PRIVATE_NETWORK(
        "this machine does not allow private network namespaces, so the guard cannot be tried from a public address: "
        << run.output);
  }
  if (run.outcome == test_support::NamespaceOutcome::Skipped) {
    KIVO_SKIP_WITHOUT_PRIVATE_NETWORK(run.output);
  }
  EXPECT_EQ(run.outcome, test_support::NamespaceOutcome::Passed) << run.output;
}

}  // namespace
}  // namespace server_test
