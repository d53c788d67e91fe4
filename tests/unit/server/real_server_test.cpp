// The real server on loopback: TLS, ALPN, both protocols into the same handlers, the limits, and
// the lifecycle commands. Every connection goes to 127.0.0.1 only.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <thread>

#include "registry/registry.h"
#include "server/auth/auth.h"
#include "server/http/listener.h"
#include "server/server.h"
#include "server/tls/tls.h"
#include "support/shop_db.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();
}

struct Fetched {
  long status = 0;
  long version = 0;  // CURL_HTTP_VERSION_*
  std::string body;
  std::string headers;
  std::string fingerprint;  // of the certificate the server showed
  CURLcode code = CURLE_OK;
};

struct FetchOptions {
  bool http2 = false;
  bool no_alpn = false;
  long max_tls = 0;  // CURL_SSLVERSION_MAX_* or 0
  std::string method = "GET";
  std::vector<std::string> headers;
  std::optional<std::string> body;
  bool chunked = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

Fetched fetch(std::uint16_t port, const std::string& path, const FetchOptions& options = {}) {
  Fetched result;
  CURL* curl = curl_easy_init();
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);  // self-signed: the fingerprint is checked instead
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(curl, CURLOPT_CERTINFO, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, options.http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
  if (options.no_alpn) curl_easy_setopt(curl, CURLOPT_SSL_ENABLE_ALPN, 0L);
  if (options.max_tls != 0) curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1 | options.max_tls);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
  if (options.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_slist* headers = nullptr;
  for (const auto& h : options.headers) headers = curl_slist_append(headers, h.c_str());
  if (options.chunked) headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  std::size_t offset = 0;
  if (options.body) {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
    if (!options.chunked) curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(options.body->size()));
    struct Source {
      const std::string* text;
      std::size_t* offset;
    };
    static thread_local Source source;
    source = {&*options.body, &offset};
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, +[](char* buffer, std::size_t size, std::size_t count, void* raw) {
      auto* s = static_cast<Source*>(raw);
      const auto n = std::min(size * count, s->text->size() - *s->offset);
      std::copy_n(s->text->data() + *s->offset, n, buffer);
      *s->offset += n;
      return n;
    });
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
  result.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &result.version);
  curl_certinfo* certs = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CERTINFO, &certs) == CURLE_OK && certs != nullptr && certs->num_of_certs > 0) {
    for (auto* item = certs->certinfo[0]; item != nullptr; item = item->next) {
      std::string_view line(item->data);
      if (line.starts_with("Cert:")) {
        auto der = server::tls::first_cert_der(line.substr(5));
        if (der) result.fingerprint = server::tls::fingerprint_of(*der);
      }
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

class RealServerTest : public ::testing::Test {
 protected:
  RealServerTest() {
    app_.manage(std::shared_ptr<shell::sql::Registry>(&db_.registry(), [](shell::sql::Registry*) {}));
    app_.manage(server::ServerManager::create());
    server::set_advertiser_factory([] { return std::unique_ptr<server::net::MdnsAdvertiser>(); });
  }
  ~RealServerTest() override { server::stop_command(app_); }

  void start() {
    port_ = free_port();
    auto started = server::start_command(app_, port_);
    ASSERT_TRUE(started.ok()) << started.error();
  }
  std::string token_for_new_device() {
    auto connection = db_.connection();
    auto insert = connection->prepare("INSERT INTO paired_devices (name, token_hash) VALUES ('Deneme', ?1)");
    insert.bind(1, server::auth::hash_token("gizli-anahtar")).run();
    return "Authorization: Bearer gizli-anahtar";
  }

  test_support::ShopDb db_;
  shell::App app_;
  std::uint16_t port_ = 0;
};

TEST_F(RealServerTest, BothProtocolsReachTheSameHandlers) {
  start();
  const auto auth = token_for_new_device();
  const std::string info = R"({"apiVersion":1,"product":"KIVO ZADUVA","shopName":"KIVO ZADUVA","version":")" +
                           app_.config().version + "\"}";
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
  const auto status = server::status_command(app_);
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

TEST_F(RealServerTest, TlsOneOneIsRefused) {
  start();
  const auto got = fetch(port_, "/api/v1/info", {.max_tls = CURL_SSLVERSION_MAX_TLSv1_1});
  EXPECT_NE(got.code, CURLE_OK);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(fetch(port_, "/api/v1/info", {.max_tls = CURL_SSLVERSION_MAX_TLSv1_2}).status, 200);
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
  EXPECT_TRUE(got.status == 400 || got.status == 501) << got.status;  // 501 until the sale handler exists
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

TEST_F(RealServerTest, SlowHeadersAreClosedAfterTheTimeout) {
  start();
  asio::io_context io;
  asio::ssl::context context(asio::ssl::context::tls_client);
  asio::ssl::stream<tcp::socket> stream(io, context);
  stream.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
  stream.handshake(asio::ssl::stream_base::client);
  asio::write(stream, asio::buffer(std::string("GET /api/v1/info HTTP/1.1\r\nHost: x\r\n")));  // never ends
  const auto t0 = std::chrono::steady_clock::now();
  char byte = 0;
  boost::system::error_code ec;
  stream.next_layer().set_option(asio::socket_base::keep_alive(true));
  const auto n = stream.read_some(asio::buffer(&byte, 1), ec);
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(ec);
  EXPECT_GE(waited, std::chrono::seconds(9));
  EXPECT_LT(waited, std::chrono::seconds(15));
}

TEST_F(RealServerTest, HeaderBlockOverTheLimitIsRefused) {
  start();
  const std::string big = "X-Big: " + std::string(9000, 'a');
  EXPECT_EQ(fetch(port_, "/api/v1/info", {.headers = {big}}).status, 431);
  EXPECT_EQ(fetch(port_, "/api/v1/info", {.headers = {"X-Small: " + std::string(7000, 'a')}}).status, 200);
  // HTTP/2: the stream is reset, the connection and the server go on.
  const auto reset = fetch(port_, "/api/v1/info", {.http2 = true, .headers = {"X-Big: " + std::string(20000, 'a')}});
  EXPECT_NE(reset.status, 200);
  EXPECT_EQ(fetch(port_, "/api/v1/info", {.http2 = true}).status, 200);
}

TEST_F(RealServerTest, FiveHundredConnectionsServedAndAStopDrainsWithinFiveSeconds) {
  start();
  asio::io_context io;
  asio::ssl::context context(asio::ssl::context::tls_client);
  std::vector<std::unique_ptr<asio::ssl::stream<tcp::socket>>> streams;
  int ok = 0;
  for (int i = 0; i < 500; ++i) {
    auto stream = std::make_unique<asio::ssl::stream<tcp::socket>>(io, context);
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
  server::stop_command(app_);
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
  auto refused = server::start_command(app_, 1023);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Port 1024 veya üzeri olmalıdır.");
  EXPECT_EQ(registry::other::load().count("ServerEnabled"), 0u);

  start();
  auto prefs = registry::other::load();
  EXPECT_EQ(prefs["ServerEnabled"], 1);
  EXPECT_EQ(prefs["ServerPort"], port_);
  const auto first = server::status_command(app_)["fingerprint"].get<std::string>();

  // A restart on the same port closes the old listener before binding.
  ASSERT_TRUE(server::start_command(app_, port_).ok());
  EXPECT_EQ(fetch(port_, "/api/v1/info").status, 200);
  EXPECT_EQ(server::status_command(app_)["fingerprint"], first);  // the stored pair is kept

  // A taken port: the old server is stopped, the start fails with the message, status says stopped.
  asio::io_context io;
  tcp::acceptor other(io, tcp::endpoint(asio::ip::address_v4::any(), 0));
  const auto taken = other.local_endpoint().port();
  auto failed = server::start_command(app_, taken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), std::to_string(taken) +
                                " portu başka bir program tarafından kullanılıyor. Ayarlardan farklı bir port seçin.");
  EXPECT_EQ(server::status_command(app_)["running"], false);
  EXPECT_EQ(registry::other::load()["ServerPort"], port_);

  // Renewal while running: new fingerprint served at once.
  start();
  auto renewed = server::regenerate_certificate_command(app_);
  ASSERT_TRUE(renewed.ok()) << renewed.error();
  EXPECT_NE(*renewed, first);
  EXPECT_EQ(server::status_command(app_)["fingerprint"], *renewed);
  EXPECT_EQ(fetch(port_, "/api/v1/info").fingerprint, *renewed);

  server::stop_command(app_);
  const auto stopped = server::status_command(app_);
  EXPECT_EQ(stopped.dump(), R"({"running":false,"port":)" + std::to_string(port_) +
                                R"(,"urls":[],"fingerprint":null,"deviceCount":0,"mdnsHost":null})");
  EXPECT_EQ(registry::other::load()["ServerEnabled"], 0);
  EXPECT_NE(fetch(port_, "/api/v1/info").code, CURLE_OK);

  // Renewal while stopped only replaces the pair.
  auto again = server::regenerate_certificate_command(app_);
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*again, *renewed);
  EXPECT_EQ(server::status_command(app_)["running"], false);
}

TEST_F(RealServerTest, AutostartOnlyForTheInteger1) {
  struct Case {
    std::string stored;  // JSON text of ServerEnabled, or "" for none
    bool starts;
  };
  const std::vector<Case> cases = {{"1", true}, {"1.0", false}, {"\"1\"", false}, {"true", false}, {"0", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    server::stop_command(app_);
    const auto port = free_port();
    ASSERT_TRUE(registry::other::store("ServerPort", port).ok());
    if (c.stored.empty()) {
      std::filesystem::remove(registry::other::file());
      ASSERT_TRUE(registry::other::store("ServerPort", port).ok());
    } else {
      ASSERT_TRUE(registry::other::store("ServerEnabled", nlohmann::json::parse(c.stored)).ok());
    }
    server::autostart(app_);
    EXPECT_EQ(server::status_command(app_)["running"], c.starts);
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
  server::stop_command(app_);
  EXPECT_GE(stopped, 1);
  server::set_advertiser_factory([] { return std::unique_ptr<server::net::MdnsAdvertiser>(); });
}

}  // namespace
