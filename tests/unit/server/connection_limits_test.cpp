// What one connection, and one host, may cost the real server: every deadline and budget of both
// protocols, the caps on connections, and the handler threads that keep API requests off the
// desktop's own runtime. Every connection goes to loopback. (The accept loop when descriptors run
// out has a test program of its own: descriptor_exhaustion_test.cpp.)
#include <gtest/gtest.h>

#include <nghttp2/nghttp2.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/server_host.h"
#include "db/db.h"
#include "server/h2_client.h"
#include "server/raw_http1.h"
#include "server/real_server_fixture.h"
#include "server/server.h"
#include "shell/runtime.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kNoSession = R"({"error":"Oturum yok. Cihazi yeniden eslestirin."})";
constexpr std::string_view kInvalidSession =
    R"({"error":"Oturum gecersiz veya iptal edilmis. Cihazi yeniden eslestirin."})";

server::http::Limits short_limits() {
  server::http::Limits limits;
  limits.header = 1s;
  limits.body = 1s;
  limits.idle = 10s;
  return limits;
}

std::string till_entry(int n) {
  return R"({"direction":"out","method":"cash","amount":100,"category":"Deneme-)" + std::to_string(n) + R"("})";
}

class ConnectionLimits : public RealServerTest {
 protected:
  std::int64_t rows_of(int n) {
    return db_.scalar("SELECT COUNT(*) FROM till_entries WHERE note = '[Deneme-" + std::to_string(n) + "]'");
  }
};

TEST_F(ConnectionLimits, Http2WritesAreAnsweredAcrossTheIdleTime) {
  auto limits = short_limits();
  limits.handshake = 1s;
  limits.idle = 1s;
  start(limits);
  const auto auth = token_for_new_device();
  // Each request arrives whole in one read (headers and body in one TLS record), as a phone's
  // browser often sends it, well inside the idle time each and several idle times in all.
  H2Connection phone(port_);
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(phone.pump_for(600ms)) << "the connection was closed between requests";
    const auto id = phone.request("POST", "/api/v1/till/manual", {header_field(auth)}, till_entry(n));
    ASSERT_TRUE(phone.pump([&] { return phone.outcome(id)->closed; }, 5s)) << "no answer";
    EXPECT_EQ(phone.outcome(id)->status, 200) << phone.outcome(id)->body;
  }
  for (int n = 0; n < 8; ++n) EXPECT_EQ(rows_of(n), 1) << n;
}

TEST_F(ConnectionLimits, GatesAnswerOnTheHeadersWithoutTheBody) {
  start(short_limits());
  const auto auth = token_for_new_device();
  struct Case {
    std::string name;
    std::string authorization;  // header line or ""
    std::string_view answer;
  };
  const std::vector<Case> cases = {
      {"no token", "", kNoSession},
      {"unknown token", "Authorization: Bearer bilinmeyen", kInvalidSession},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("HTTP/1.1");
      RawHttp1 raw(port_);
      ASSERT_FALSE(raw.handshake());
      // A body is declared and never sent: the answer cannot wait for it.
      raw.send("POST /api/v1/till/manual HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n" +
               (c.authorization.empty() ? "" : c.authorization + "\r\n") + "\r\n");
      const auto reply = raw.until_closed();
      EXPECT_TRUE(reply.starts_with("HTTP/1.1 401")) << reply;
      EXPECT_EQ(body_of(reply), c.answer);
    }
    {
      SCOPED_TRACE("HTTP/2");
      H2Connection probe(port_);
      H2Connection::Headers headers = {{"content-length", "1000"}};
      if (!c.authorization.empty()) headers.push_back(header_field(c.authorization));
      const auto id = probe.request("POST", "/api/v1/till/manual", headers, std::string(10, 'x'), false);
      ASSERT_TRUE(probe.pump([&] { return probe.outcome(id)->body.size() >= c.answer.size(); }, 5s));
      EXPECT_EQ(probe.outcome(id)->status, 401);
      EXPECT_EQ(probe.outcome(id)->body, c.answer);
      // The body that never comes ends the refused stream at the body deadline; the connection serves on.
      ASSERT_TRUE(probe.pump([&] { return probe.outcome(id)->closed; }, 5s));
      EXPECT_EQ(probe.outcome(id)->reset, std::optional<std::uint32_t>(NGHTTP2_CANCEL));
      const auto next = probe.request("GET", "/api/v1/ping", {header_field(auth)});
      ASSERT_TRUE(probe.pump([&] { return probe.outcome(next)->closed; }, 5s));
      EXPECT_EQ(probe.outcome(next)->status, 200);
    }
  }
  EXPECT_EQ(db_.count("till_entries"), 0);
}

TEST_F(ConnectionLimits, Http1TokenIsTheHeaderValueAsSent) {
  start(short_limits());
  (void)token_for_new_device();  // "gizli-anahtar"
  struct Case {
    std::string line;
    int status;
    std::string_view answer;  // "" for the ping's own reply
  };
  const std::vector<Case> cases = {
      {"Authorization: Bearer gizli-anahtar", 200, ""},
      {"Authorization:Bearer gizli-anahtar", 200, ""},
      {"Authorization: Bearer gizli-anahtar ", 401, kInvalidSession},
      {"Authorization: Bearer gizli-anahtar\t", 401, kInvalidSession},
      {"Authorization: Bearer ", 401, kInvalidSession},
      {"Authorization: Bearer  gizli-anahtar", 401, kInvalidSession},
      {"Authorization: Bearer", 401, kNoSession},
      {"Authorization: bearer gizli-anahtar", 401, kNoSession},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.line + "]");
    RawHttp1 raw(port_);
    ASSERT_FALSE(raw.handshake());
    raw.send("GET /api/v1/ping HTTP/1.1\r\nHost: x\r\n" + c.line + "\r\nConnection: close\r\n\r\n");
    const auto reply = raw.until_closed();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + std::to_string(c.status))) << reply;
    if (!c.answer.empty()) {
      EXPECT_EQ(body_of(reply), c.answer);
    }
  }
}

TEST_F(ConnectionLimits, Http1ConnectionRefusedForItsTokenWaitsBeforeItsNextRequest) {
  auto limits = short_limits();
  limits.refusal_pause = 2s;
  start(limits);
  const auto auth = token_for_new_device();
  struct Case {
    std::string name;
    std::string first;  // the Authorization line of the first request, or ""
    bool paused;
  };
  const std::vector<Case> cases = {
      {"no token", "", true},
      {"unknown token", "Authorization: Bearer bilinmeyen", true},
      {"the paired device's token", auth, false},
  };
  const auto ping = [](const std::string& line) {
    return "GET /api/v1/ping HTTP/1.1\r\nHost: x\r\n" + (line.empty() ? "" : line + "\r\n") + "\r\n";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttp1 raw(port_);
    ASSERT_FALSE(raw.handshake());
    raw.send(ping(c.first));
    const auto first = raw.reply();
    EXPECT_TRUE(first.starts_with(c.paused ? "HTTP/1.1 401" : "HTTP/1.1 200")) << first;
    const auto asked = std::chrono::steady_clock::now();
    raw.send(ping(auth));
    const auto second = raw.reply();
    const auto waited = std::chrono::steady_clock::now() - asked;
    // The connection still serves after its pause, and a paired device's connection never waits.
    EXPECT_TRUE(second.starts_with("HTTP/1.1 200")) << second;
    if (c.paused) {
      EXPECT_GE(waited, limits.refusal_pause);
    } else {
      EXPECT_LT(waited, limits.refusal_pause);
    }
  }
}

TEST_F(ConnectionLimits, Http2StreamsHaveTheHeaderAndBodyDeadlines) {
  start(short_limits());
  const auto auth = token_for_new_device();
  {
    SCOPED_TRACE("a body that stops coming");
    H2Connection probe(port_);
    const auto id = probe.request("POST", "/api/v1/till/manual", {header_field(auth)}, std::string(100, ' '), false);
    ASSERT_TRUE(probe.pump([&] { return probe.outcome(id)->closed; }, 5s)) << "never reset";
    EXPECT_EQ(probe.outcome(id)->reset, std::optional<std::uint32_t>(NGHTTP2_CANCEL));
    EXPECT_EQ(probe.outcome(id)->status, 0);
    const auto next = probe.request("GET", "/api/v1/info");
    ASSERT_TRUE(probe.pump([&] { return probe.outcome(next)->closed; }, 5s));
    EXPECT_EQ(probe.outcome(next)->status, 200);
  }
  {
    SCOPED_TRACE("a header block that never ends");
    H2Connection probe(port_, H2Options{.preface = false});
    std::string frames = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
    frames += std::string("\x00\x00\x00\x04\x00\x00\x00\x00\x00", 9);  // SETTINGS, empty
    // HEADERS on stream 1 without END_HEADERS: ":method GET", ":scheme https", and no more.
    frames += std::string("\x00\x00\x02\x01\x00\x00\x00\x00\x01\x82\x87", 11);
    probe.write_raw(frames);
    EXPECT_TRUE(probe.pump([&] { return probe.ended(); }, 5s)) << "the connection stayed open";
  }
  EXPECT_EQ(db_.count("till_entries"), 0);
}

TEST_F(ConnectionLimits, Http2ConnectionWithNoRequestClosesWhateverPingsArrive) {
  auto limits = short_limits();
  limits.idle = 1s;
  start(limits);
  H2Connection probe(port_);
  const auto id = probe.request("GET", "/api/v1/info");
  ASSERT_TRUE(probe.pump([&] { return probe.outcome(id)->closed; }, 5s));
  EXPECT_EQ(probe.outcome(id)->status, 200);
  bool closed = false;
  for (int i = 0; i < 25 && !closed; ++i) {  // a PING every 200 ms for 5 s at most
    probe.ping();
    closed = probe.pump_for(200ms);
  }
  EXPECT_TRUE(closed) << "PINGs kept an idle connection open";
  EXPECT_TRUE(probe.goaway().has_value());
}

TEST_F(ConnectionLimits, Http2RequestBodiesShareOneBudgetPerConnection) {
  start();  // 1 MiB for all the bodies of one connection
  const auto auth = token_for_new_device();
  H2Connection probe(port_);
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(probe.request("POST", "/api/v1/till/manual", {header_field(auth)}, std::string(250 * 1024, ' '), false));
  }
  auto refused = [&] {
    int n = 0;
    for (auto id : ids) n += probe.outcome(id)->reset == std::optional<std::uint32_t>(NGHTTP2_REFUSED_STREAM);
    return n;
  };
  // Five unfinished bodies of 250 KiB: four fit the budget, the fifth is refused.
  ASSERT_TRUE(probe.pump([&] { return refused() > 0 && !probe.sending(); }, 10s));
  EXPECT_FALSE(probe.pump_for(300ms));
  EXPECT_EQ(refused(), 1);
  int open = 0;
  for (auto id : ids) open += !probe.outcome(id)->closed;
  EXPECT_EQ(open, 4);
}

TEST_F(ConnectionLimits, Http2AnswersWaitingForASlowReaderHaveABudget) {
  auto limits = short_limits();
  limits.body = 10s;
  limits.h2_answer_bytes = 1024;
  start(limits);
  H2Connection probe(port_, H2Options{.initial_window = 0});  // takes no answer body at all
  std::vector<std::int32_t> asked;
  for (int i = 0; i < 20; ++i) asked.push_back(probe.request("GET", "/api/v1/info"));
  // Answers of about a hundred bytes are built until the budget holds them; the rest wait, or
  // are refused once the budget is seen spent.
  ASSERT_TRUE(probe.pump([&] { return probe.outcome(asked.front())->status != 0; }, 5s));
  probe.pump_for(500ms);
  // The budget is spent on answers that wait unsent: the next requests are refused unheard.
  std::vector<std::int32_t> more;
  for (int i = 0; i < 3; ++i) more.push_back(probe.request("GET", "/api/v1/info"));
  ASSERT_TRUE(probe.pump(
      [&] {
        for (auto id : more) {
          if (!probe.outcome(id)->closed) return false;
        }
        return true;
      },
      5s));
  for (auto id : more) {
    EXPECT_EQ(probe.outcome(id)->reset, std::optional<std::uint32_t>(NGHTTP2_REFUSED_STREAM));
    EXPECT_EQ(probe.outcome(id)->status, 0);
  }
  // The first ones wait for the reader, built or not; any that came after the budget was spent
  // was refused unheard as well.
  for (auto id : asked) {
    const auto* got = probe.outcome(id);
    EXPECT_TRUE(!got->closed || (got->reset == std::optional<std::uint32_t>(NGHTTP2_REFUSED_STREAM) && got->status == 0));
  }
}

TEST_F(ConnectionLimits, Http2ClientThatStopsReadingIsClosedAtTheWriteDeadlineAndHoldsUpNoOne) {
  // A stock list larger than the socket buffers of both sides hold: 500 rows, a long note each.
  db_.add_trading_history(1000);
  db_.exec("UPDATE phones SET notes = hex(zeroblob(6000))");
  auto limits = short_limits();
  limits.body = 2s;
  limits.idle = 60s;  // only the write deadline can close the connection in time
  start(limits);
  const auto auth = header_field(token_for_new_device());
  auto server = listener();
  {
    // A reader through the same narrow socket whose link stalls for a moment once its answer is
    // built gets it all: the server waits for the socket and goes on when it takes more.
    H2Connection reader(port_, H2Options{.connection_window = 1 << 30, .receive_buffer = 4096});
    const auto built_before = server->handlers_ended();
    const auto id = reader.request("GET", "/api/v1/phones", {auth});
    reader.send();
    ASSERT_TRUE(wait_for([&] { return server->handlers_ended() > built_before; }, 5s)) << "the answer was never built";
    std::this_thread::sleep_for(limits.body / 4);
    ASSERT_TRUE(reader.pump([&] { return reader.outcome(id)->closed; }, 10s));
    ASSERT_EQ(reader.outcome(id)->status, 200);
    ASSERT_GT(reader.outcome(id)->body.size(), 5u << 20);
  }
  ASSERT_TRUE(wait_for([&] { return server->open_connections() == 0 && server->answer_bytes_held() == 0; }, 5s));

  // Flow control lets the whole answer go at once: only the socket, which this client never
  // reads, stops it.
  H2Connection stalled(port_, H2Options{.connection_window = 1 << 30, .receive_buffer = 4096});
  const auto built_before = server->handlers_ended();
  stalled.request("GET", "/api/v1/phones", {auth});
  stalled.send();
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_for([&] { return server->handlers_ended() > built_before; }, 5s)) << "the answer was never built";

  // Connections are given to the I/O loops in turn: one of these shares the stalled one's loop.
  for (std::size_t n = 0; n < server::http::io_threads(); ++n) {
    SCOPED_TRACE(n);
    H2Connection other(port_);
    const auto ping = other.request("GET", "/api/v1/ping", {auth});
    ASSERT_TRUE(other.pump([&] { return other.outcome(ping)->closed; }, 5s)) << "a loop is held by the stalled write";
    EXPECT_EQ(other.outcome(ping)->status, 200);
  }
  // What the socket has not taken is still the answer's, counted against the budgets.
  EXPECT_GT(server->answer_bytes_held(), 0u) << "the stalled answer left the budgets' sight";

  ASSERT_TRUE(wait_for([&] { return server->open_connections() == 0; }, limits.body + 4s))
      << "the connection outlived its write deadline";
  EXPECT_GE(std::chrono::steady_clock::now() - asked, limits.body);
  EXPECT_TRUE(wait_for([&] { return server->answer_bytes_held() == 0; }, 2s)) << server->answer_bytes_held();
}

TEST_F(ConnectionLimits, ConnectionsAreCappedInAllAndPerPeer) {
  auto limits = short_limits();
  limits.max_connections = 5;
  limits.max_connections_per_peer = 3;
  start(limits);
  const auto auth = token_for_new_device();
  EXPECT_EQ(listener()->connection_cap(), 5u);
  struct Step {
    std::string from;
    bool served;
  };
  const std::vector<Step> steps = {
      {"127.0.0.1", true}, {"127.0.0.1", true}, {"127.0.0.1", true},  {"127.0.0.1", false},  // per peer
      {"127.0.0.2", true}, {"127.0.0.2", true}, {"127.0.0.3", false},                        // in all
  };
  std::vector<std::unique_ptr<RawHttp1>> open;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.from + " #" + std::to_string(open.size()));
    auto connection = std::make_unique<RawHttp1>(port_, step.from);
    EXPECT_EQ(!connection->handshake(), step.served);
    if (!step.served) continue;
    // A paired device's connection, which never gives way to a new one.
    connection->send("GET /api/v1/ping HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n\r\n");
    EXPECT_TRUE(connection->reply().starts_with("HTTP/1.1 200"));
    open.push_back(std::move(connection));
  }
  // A place that is given back can be taken again.
  open.front()->stream.next_layer().close();
  open.erase(open.begin());
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (listener()->open_connections() > 4 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  RawHttp1 again(port_, "127.0.0.1");
  EXPECT_FALSE(again.handshake());
}

TEST_F(ConnectionLimits, HandlersWaitingOnTheDatabaseLeaveTheRuntimeFree) {
  start();
  const auto auth = token_for_new_device();
  // The desk holds the write lock: every API write, and the token's last-seen write, waits on it.
  auto desk = db::Connection::open(db_.db_file());
  desk.exec("BEGIN IMMEDIATE");
  const auto runtime_threads = shell::Runtime::default_thread_count();
  const int requests = static_cast<int>(2 * runtime_threads);
  std::vector<std::thread> phones;
  std::vector<long> statuses(requests);
  for (int n = 0; n < requests; ++n) {
    phones.emplace_back([&, n] {
      statuses[n] =
          fetch(port_, "/api/v1/till/manual", {.method = "POST", .headers = {auth}, .body = till_entry(n)}).status;
    });
  }
  // Every request reaches the server and waits on the lock (well within its 5 s busy timeout),
  // unless the runtime's own threads are what the requests wait on.
  auto server = listener();
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (server->requests_seen() < static_cast<std::uint64_t>(requests) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(server->requests_seen(), static_cast<std::uint64_t>(requests));
  // A desktop command on the shell's runtime runs while the API's requests still wait.
  std::promise<void> ran;
  app_.spawn([&ran] { ran.set_value(); });
  const bool ran_while_waiting = ran.get_future().wait_for(1500ms) == std::future_status::ready;
  desk.exec("COMMIT");
  for (auto& phone : phones) phone.join();
  EXPECT_TRUE(ran_while_waiting) << "the runtime's threads were all held by requests";
  for (int n = 0; n < requests; ++n) {
    EXPECT_EQ(statuses[n], 200) << n;
    EXPECT_EQ(rows_of(n), 1) << n;
  }
}

TEST_F(ConnectionLimits, RequestsThatWaitOnNothingAreAnsweredWhileEveryHandlerThreadWaits) {
  start();
  const auto auth = token_for_new_device();
  // One write teaches its route the size of its answer, so that the writes below are built side by
  // side rather than one at a time. Then the desk holds the write lock and each write waits on it,
  // every handler thread held by one of them.
  const auto first = fetch(port_, "/api/v1/till/manual", {.method = "POST", .headers = {auth}, .body = till_entry(0)});
  ASSERT_LT(first.status, 300) << first.body;
  auto desk = db::Connection::open(db_.db_file());
  desk.exec("BEGIN IMMEDIATE");
  const auto threads = server::http::kHandlerThreads;
  std::vector<std::future<long>> held;
  for (std::size_t n = 1; n <= threads; ++n) {
    held.push_back(std::async(std::launch::async, [&, n] {
      return fetch(port_, "/api/v1/till/manual",
                   {.method = "POST", .headers = {auth}, .body = till_entry(static_cast<int>(n))})
          .status;
    }));
  }
  auto server = listener();
  const auto until = std::chrono::steady_clock::now() + 3s;
  const auto running = [&] { return server->handlers_started() - server->handlers_ended(); };
  while (running() < threads && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(running(), threads);
  struct Case {
    const char* path;
    long status;
  };
  for (const bool h2 : {false, true}) {
    for (const auto& c : {Case{"/api/v1/info", 200}, Case{"/panel.css", 200}, Case{"/nothing-here", 404}}) {
      SCOPED_TRACE(std::string(h2 ? "HTTP/2 " : "HTTP/1.1 ") + c.path);
      EXPECT_EQ(fetch(port_, c.path, {.http2 = h2}).status, c.status);
    }
  }
  // Answered while every one of those writes still waits: none of these waited for a handler thread.
  for (auto& write : held) EXPECT_EQ(write.wait_for(0s), std::future_status::timeout);
  desk.exec("COMMIT");
  for (auto& write : held) EXPECT_EQ(write.get(), first.status);
}

TEST_F(ConnectionLimits, StopAnswersARequestInProgress) {
  for (bool h2 : {false, true}) {
    SCOPED_TRACE(h2 ? "HTTP/2" : "HTTP/1.1");
    start();
    const auto auth = token_for_new_device();
    auto server = listener();
    auto desk = db::Connection::open(db_.db_file());
    desk.exec("BEGIN IMMEDIATE");
    const int n = h2 ? 1 : 0;
    auto answer = std::async(std::launch::async, [&] {
      return fetch(port_, "/api/v1/till/manual", {.http2 = h2, .method = "POST", .headers = {auth}, .body = till_entry(n)});
    });
    const auto until = std::chrono::steady_clock::now() + 5s;
    // Seen is not enough: a request still queued for a handler thread when the stop comes is
    // refused, and on a busy machine the stop can overtake its start.
    while ((server->requests_seen() == 0 || server->handlers_started() == 0) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(server->requests_seen(), 1u);
    ASSERT_GE(server->handlers_started(), 1u);
    // The stop begins while the request waits on the database; the database then frees it.
    server::stop_command(app::server_host(app_));
    desk.exec("COMMIT");
    const auto got = answer.get();
    EXPECT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(rows_of(n), 1);
    const auto drained = std::chrono::steady_clock::now() + 6s;
    while (server->open_connections() > 0 && std::chrono::steady_clock::now() < drained) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(server->open_connections(), 0u);
    db_.exec("DELETE FROM paired_devices");
  }
}

}  // namespace
}  // namespace server_test
