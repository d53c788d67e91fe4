// What answers the real server builds for clients that do not read them: each HTTP/2 connection's
// budget beyond the answer being written, the whole server's budget on both protocols (also for the
// first requests of a kind, before any answer of it has a size), and the answer's deadline from its
// first byte. Every connection goes to loopback. Beside them, the handler queues of two connections
// over one budget, without a server, for the order in which requests of a kind not yet sized go.
#include <gtest/gtest.h>

#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/server_host.h"
#include "db/db.h"
#include "server/h2_client.h"
#include "server/http/answer_budget.h"
#include "server/http/handler_pool.h"
#include "server/raw_http1.h"
#include "server/real_server_fixture.h"
#include "server/server.h"
#include "server/tls_client.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

// One stream read as a slow phone reads, or as a client that means to keep its answer in the
// server's memory: the window is opened by `grant` bytes now and then, never more.
class TrickleReader {
 public:
  explicit TrickleReader(std::uint16_t port) : fd_(connect_loopback(port)) {
    if (fd_ < 0) throw std::runtime_error("connect failed");
    // A session ticket alone does not block a read.
    tls_ = client_handshake(shared_client_context({.alpn = "h2", .read_returns_on_ticket = true}), fd_);
    if (!tls_) throw std::runtime_error("TLS handshake failed");
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
        callbacks, [](nghttp2_session*, std::uint8_t, std::int32_t, const std::uint8_t*, std::size_t len, void* user) {
          static_cast<TrickleReader*>(user)->received += len;
          return 0;
        });
    nghttp2_session_callbacks_set_on_frame_recv_callback(
        callbacks, [](nghttp2_session*, const nghttp2_frame* frame, void* user) {
          if (frame->hd.type == NGHTTP2_RST_STREAM) static_cast<TrickleReader*>(user)->reset = frame->rst_stream.error_code;
          return 0;
        });
    nghttp2_option* option = nullptr;
    nghttp2_option_new(&option);
    nghttp2_option_set_no_auto_window_update(option, 1);
    nghttp2_session_client_new2(&session_, callbacks, this, option);
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(callbacks);
    const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 0}};
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 1);
  }
  ~TrickleReader() {
    nghttp2_session_del(session_);
    tls_.reset();
    ::close(fd_);
  }

  void get(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> fields = {
        {":method", "GET"}, {":scheme", "https"}, {":authority", "localhost"}, {":path", path}};
    std::vector<nghttp2_nv> nv;
    for (auto& [name, value] : fields) {
      nv.push_back({reinterpret_cast<std::uint8_t*>(name.data()), reinterpret_cast<std::uint8_t*>(value.data()),
                    name.size(), value.size(), NGHTTP2_NV_FLAG_NONE});
    }
    id_ = nghttp2_submit_request(session_, nullptr, nv.data(), nv.size(), nullptr, nullptr);
  }
  void grant(std::int32_t bytes) { nghttp2_submit_window_update(session_, NGHTTP2_FLAG_NONE, id_, bytes); }
  // Sends what is due and reads what arrives for `time`.
  void pump(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    do {
      const std::uint8_t* data = nullptr;
      ssize_t n = 0;
      while ((n = nghttp2_session_mem_send(session_, &data)) > 0) SSL_write(tls_.get(), data, static_cast<int>(n));
      pollfd p{fd_, POLLIN, 0};
      if (SSL_pending(tls_.get()) > 0 || ::poll(&p, 1, 10) > 0) {
        std::uint8_t buffer[16384];
        const int r = SSL_read(tls_.get(), buffer, sizeof buffer);
        if (r <= 0 && SSL_get_error(tls_.get(), r) == SSL_ERROR_WANT_READ) continue;
        if (r <= 0) return;
        nghttp2_session_mem_recv(session_, buffer, static_cast<std::size_t>(r));
      }
    } while (std::chrono::steady_clock::now() < until);
  }

  std::size_t received = 0;
  std::optional<std::uint32_t> reset;

 private:
  int fd_ = -1;
  ClientTls tls_;
  nghttp2_session* session_ = nullptr;
  std::int32_t id_ = 0;
};

class AnswerBudget : public RealServerTest {
 protected:
  // The size of the answer to GET `path`, asked once so that the server knows it as well.
  std::size_t answer_size(const std::string& path, const H2Connection::Headers& headers = {}) {
    H2Connection probe(port_);
    const auto id = probe.request("GET", path, headers);
    EXPECT_TRUE(probe.pump([&] { return probe.outcome(id)->closed; }, 5s));
    EXPECT_EQ(probe.outcome(id)->status, 200);
    return probe.outcome(id)->body.size();
  }
  std::size_t info_size() { return answer_size("/api/v1/info"); }

  // The size of GET `path`'s answer, from a server of its own; then a server under `limits` whose
  // budgets, the connection's and the whole server's, hold three such answers and that has built
  // none of them yet.
  std::size_t start_with_room_for_three(const std::string& path, const H2Connection::Headers& headers,
                                        server::http::Limits& limits) {
    limits.body = 10s;  // nothing here may end for a deadline
    start(limits);
    const auto size = answer_size(path, headers);
    server::stop_command(app::server_host(app_));
    limits.server_answer_bytes = limits.h2_answer_bytes = 3 * size;
    start(limits);
    return size;
  }

  // The same, then a server whose connection's budget holds less than one such answer beside the
  // one being written (its whole budget still three).
  std::size_t start_with_room_for_half_on_a_connection(const std::string& path, const H2Connection::Headers& headers,
                                                       server::http::Limits& limits) {
    const auto size = start_with_room_for_three(path, headers, limits);
    limits.h2_answer_bytes = size / 2;
    server::stop_command(app::server_host(app_));
    start(limits);
    return size;
  }

  struct Unread {
    std::size_t most_held = 0;
    int built = 0;
    int refused = 0;
  };
  // `connections` connections that never read ask GET `path` as many times as each may have at
  // the handler threads at once, all before any answer is built: the most the server held while
  // they waited, and what became of their requests.
  Unread ask_and_never_read(int connections, const std::string& path, const H2Connection::Headers& headers,
                            const server::http::Limits& limits) {
    std::vector<std::unique_ptr<H2Connection>> readers;
    std::vector<std::vector<std::int32_t>> ids(connections);
    for (int c = 0; c < connections; ++c) {
      readers.push_back(std::make_unique<H2Connection>(port_, H2Options{.initial_window = 0}));
      for (std::size_t i = 0; i < limits.h2_handlers; ++i) ids[c].push_back(readers[c]->request("GET", path, headers));
    }
    for (auto& reader : readers) reader->pump_for(1ms);
    Unread seen;
    for (const auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until;) {
      for (auto& reader : readers) {
        reader->pump_for(20ms);
        seen.most_held = std::max(seen.most_held, listener()->answer_bytes_held());
      }
    }
    for (int c = 0; c < connections; ++c) {
      for (auto id : ids[c]) {
        const auto* got = readers[c]->outcome(id);
        if (got->status != 0) ++seen.built;
        if (got->reset == std::optional<std::uint32_t>(NGHTTP2_REFUSED_STREAM)) ++seen.refused;
      }
    }
    readers_.insert(readers_.end(), std::make_move_iterator(readers.begin()), std::make_move_iterator(readers.end()));
    return seen;
  }

 private:
  // Kept open until the case ends, so that their answers stay held.
  std::vector<std::unique_ptr<H2Connection>> readers_;
};

TEST_F(AnswerBudget, AnswersNobodyReadsAreBuiltOnlyWithinTheBudgets) {
  constexpr std::size_t kBudget = 1000;
  constexpr int kAsked = 30;
  struct Case {
    std::string name;
    bool server_wide;  // the whole server's budget is the small one, not the connection's
  };
  const std::vector<Case> cases = {{"one connection's budget", false}, {"the server's budget", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server::http::Limits limits;
    limits.body = 10s;  // nothing here may end for a deadline
    (c.server_wide ? limits.server_answer_bytes : limits.h2_answer_bytes) = kBudget;
    start(limits);
    const auto size = info_size();
    ASSERT_GT(size, 0u);

    H2Connection reader(port_, H2Options{.initial_window = 0});  // takes no answer body at all
    std::vector<std::int32_t> ids;
    for (int i = 0; i < kAsked; ++i) ids.push_back(reader.request("GET", "/api/v1/info"));
    reader.pump_for(1500ms);
    int built = 0, refused = 0, waiting = 0;
    for (auto id : ids) {
      const auto* got = reader.outcome(id);
      if (got->status != 0) {
        ++built;
      } else if (got->reset == std::optional<std::uint32_t>(NGHTTP2_REFUSED_STREAM)) {
        ++refused;
      } else if (!got->closed) {
        ++waiting;
      }
    }
    // A connection's budget holds exactly what fits beyond its largest answer (the one being
    // written). The server's holds its answers and the requests not admitted yet all together
    // (what their refusals would cost), so fewer may be built, but always one.
    ASSERT_LT(size, kBudget / 2);
    const int fits = 1 + static_cast<int>(kBudget / size);
    if (c.server_wide) {
      EXPECT_GE(built, 1);
      EXPECT_LE(built, fits);
    } else {
      EXPECT_EQ(built, fits);
    }
    EXPECT_LE(listener()->answer_bytes_held(), kBudget + size);
    // Beyond a connection's budget its requests wait for it to read (or are refused once it is
    // seen spent); beyond the server's they are refused, and so is anyone else's request while
    // it is spent, on either protocol.
    EXPECT_EQ(waiting + refused, kAsked - built);
    if (c.server_wide) {
      EXPECT_EQ(waiting, 0);
    }

    H2Connection other(port_);
    const auto id = other.request("GET", "/api/v1/info");
    ASSERT_TRUE(other.pump([&] { return other.outcome(id)->closed; }, 5s));
    const auto http1 = fetch(port_, "/api/v1/info");
    if (c.server_wide) {
      EXPECT_EQ(other.outcome(id)->reset, std::optional<std::uint32_t>(NGHTTP2_REFUSED_STREAM));
      EXPECT_EQ(http1.status, 503) << http1.body;
    } else {
      EXPECT_EQ(other.outcome(id)->status, 200);
      EXPECT_EQ(http1.status, 200);
    }
    server::stop_command(app::server_host(app_));
  }
}

TEST_F(AnswerBudget, FirstRequestsOfAKindAddUpToNoMoreThanOneAnswerBeyondTheBudget) {
  // A stock list large enough that building it takes longer than asking for it many times over.
  db_.add_trading_history(2000);
  const auto auth = header_field(token_for_new_device());
  const std::string path = "/api/v1/phones";
  // Only the server's budget stops them, not a connection's: both hold three answers.
  server::http::Limits limits;
  const auto size = start_with_room_for_three(path, {auth}, limits);
  ASSERT_GT(size, 0u);
  const auto budget = limits.server_answer_bytes;

  // Every connection asks as many as it may have at the handler threads at once, all before any
  // answer is built, and reads none of them.
  constexpr int kConnections = 6;
  const auto seen = ask_and_never_read(kConnections, path, {auth}, limits);
  EXPECT_LE(seen.most_held, budget + size) << seen.built << " built, " << size << " bytes each";
  EXPECT_GE(seen.built, 1);
  // What the budget has no room for is refused once the first answer has taught its size; none waits.
  EXPECT_EQ(seen.built + seen.refused, kConnections * static_cast<int>(limits.h2_handlers));
}

// A small answer to a path whose answers are large (a refusal, a search that finds little) does
// not make the next requests of that path cheap: a client that asks for one, then for the whole
// list many times over, gets no more of them built than the budget holds.
TEST_F(AnswerBudget, ASmallAnswerOfAPathDoesNotLowerWhatItsNextRequestsAreCountedAt) {
  db_.add_trading_history(2000);
  const auto auth = header_field(token_for_new_device());
  const std::string path = "/api/v1/phones";
  struct Case {
    std::string name;
    std::string target;
    bool with_token;
    int status;
  };
  const std::vector<Case> cases = {
      {"a refusal without a token", path, false, 401},
      {"a search that finds nothing", path + "?search=yok-boyle-bir-telefon", true, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server::http::Limits limits;
    const auto size = start_with_room_for_three(path, {auth}, limits);
    ASSERT_GT(size, 0u);
    ASSERT_EQ(answer_size(path, {auth}), size);  // the server knows the kind's size now
    {
      H2Connection probe(port_);
      const auto id = c.with_token ? probe.request("GET", c.target, {auth}) : probe.request("GET", c.target);
      ASSERT_TRUE(probe.pump([&] { return probe.outcome(id)->closed; }, 5s));
      ASSERT_EQ(probe.outcome(id)->status, c.status);
      ASSERT_LT(probe.outcome(id)->body.size(), size / 100);
    }
    const auto seen = ask_and_never_read(6, path, {auth}, limits);
    EXPECT_LE(seen.most_held, limits.server_answer_bytes + size) << seen.built << " built, " << size << " bytes each";
    EXPECT_GE(seen.built, 1);
    server::stop_command(app::server_host(app_));
  }
}

// Nothing asked before makes a large answer cheap: the kinds are the router's routes, so neither
// many unknown paths nor many ids of one route crowd the list's size out, and a refusal of the
// list (no token) does not teach it a size. Stalled connections then get no more lists built than
// their budgets hold.
TEST_F(AnswerBudget, WhatWasAskedBeforeDoesNotMakeAListCheap) {
  db_.add_trading_history(2000);
  const auto auth = header_field(token_for_new_device());
  const std::string path = "/api/v1/phones";
  struct Case {
    std::string name;
    std::function<std::vector<std::int32_t>(H2Connection&)> ask;
  };
  const std::vector<Case> cases = {
      {"300 unknown paths, then the list without a token",
       [&](H2Connection& c) {
         std::vector<std::int32_t> ids;
         for (int i = 0; i < 300; ++i) ids.push_back(c.request("GET", "/yok/" + std::to_string(i)));
         ids.push_back(c.request("GET", path));
         return ids;
       }},
      {"the phones of 300 ids",
       [&](H2Connection& c) {
         std::vector<std::int32_t> ids;
         for (int i = 1; i <= 300; ++i) ids.push_back(c.request("GET", path + "/" + std::to_string(i), {auth}));
         return ids;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server::http::Limits limits;
    const auto size = start_with_room_for_half_on_a_connection(path, {auth}, limits);
    ASSERT_GT(size, 0u);
    {
      H2Connection asker(port_);
      const auto ids = c.ask(asker);
      ASSERT_TRUE(asker.pump(
          [&] { return std::all_of(ids.begin(), ids.end(), [&](std::int32_t id) { return asker.outcome(id)->closed; }); },
          20s));
    }
    constexpr int kConnections = 3;
    const auto seen = ask_and_never_read(kConnections, path, {auth}, limits);
    EXPECT_GE(seen.built, 1);
    EXPECT_LE(seen.built, kConnections) << "more than one list built on a stalled connection";
    EXPECT_LE(seen.most_held, limits.server_answer_bytes + size) << seen.built << " built, " << size << " bytes each";
    server::stop_command(app::server_host(app_));
  }
}

// A flood of requests whose token is not a paired device's holds what their refusals cost while
// they wait for the handler threads, not what the answers they ask for would: the phone's own list
// is built among them, on either protocol.
TEST_F(AnswerBudget, RequestsWithABogusTokenDoNotSpendTheBudgetOfAPhonesList) {
  db_.add_trading_history(2000);
  const auto auth_line = token_for_new_device();
  const auto auth = header_field(auth_line);
  const std::string path = "/api/v1/phones";
  const std::string bogus = "Authorization: Bearer " + std::string(43, 'b');
  struct Case {
    std::string name;
    bool h2;
  };
  for (const auto& c : std::vector<Case>{{"HTTP/1.1", false}, {"HTTP/2", true}}) {
    SCOPED_TRACE(c.name);
    server::http::Limits limits;
    // One handler thread, held by a pairing that waits on the desk's write lock: every request
    // after it waits at the threads with what it has reserved.
    limits.handler_threads = 1;
    const auto size = start_with_room_for_three(path, {auth}, limits);
    ASSERT_EQ(answer_size(path, {auth}), size);  // the server knows the list's size
    auto server = listener();
    const auto invite = command("server_new_pairing");
    ASSERT_TRUE(invite.ok()) << invite.error();
    auto desk = db::Connection::open(db_.db_file());
    desk.exec("BEGIN IMMEDIATE");
    const auto started = server->handlers_started();
    H2Connection pairing(port_);
    const std::string pin = (*invite)["pin"];
    const auto pair = pairing.request("POST", "/api/v1/pair", {{"content-type", "application/json"}},
                                      nlohmann::json{{"pin", pin}, {"deviceName", "Tezgah"}, {"platform", "ios"}}.dump());
    ASSERT_TRUE(pairing.pump([&] { return server->handlers_started() > started; }, 5s));

    constexpr int kBogus = 8;
    const auto seen_before = server->requests_seen();
    std::vector<std::unique_ptr<RawHttp1>> h1_flood;
    std::unique_ptr<H2Connection> h2_flood;
    std::vector<std::int32_t> h2_ids;
    if (c.h2) {
      h2_flood = std::make_unique<H2Connection>(port_);
      for (int i = 0; i < kBogus; ++i) h2_ids.push_back(h2_flood->request("GET", path, {header_field(bogus)}));
      h2_flood->pump_for(10ms);
    } else {
      for (int i = 0; i < kBogus; ++i) {
        h1_flood.push_back(std::make_unique<RawHttp1>(port_));
        ASSERT_FALSE(h1_flood.back()->handshake());
        h1_flood.back()->send("GET " + path + " HTTP/1.1\r\nHost: x\r\n" + bogus + "\r\n\r\n");
      }
    }
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (server->requests_seen() - seen_before < kBogus && std::chrono::steady_clock::now() < until) {
      pairing.pump_for(5ms);
    }
    ASSERT_EQ(server->requests_seen() - seen_before, static_cast<std::uint64_t>(kBogus));

    // The phone asks while they all wait; the desk lets go once its request is in.
    H2Connection phone(port_);
    std::future<Fetched> h1_phone;
    std::int32_t h2_phone = 0;
    if (c.h2) {
      h2_phone = phone.request("GET", path, {auth});
      phone.pump_for(10ms);
    } else {
      h1_phone = std::async(std::launch::async, [&] { return fetch(port_, path, {.headers = {auth_line}}); });
    }
    while (server->requests_seen() - seen_before < kBogus + 1 && std::chrono::steady_clock::now() < until) {
      pairing.pump_for(5ms);
    }
    desk.exec("COMMIT");
    ASSERT_TRUE(pairing.pump([&] { return pairing.outcome(pair)->closed; }, 5s));

    if (c.h2) {
      ASSERT_TRUE(phone.pump([&] { return phone.outcome(h2_phone)->closed; }, 10s));
      EXPECT_EQ(phone.outcome(h2_phone)->status, 200);
      EXPECT_EQ(phone.outcome(h2_phone)->reset, std::nullopt);
      ASSERT_TRUE(h2_flood->pump(
          [&] {
            return std::all_of(h2_ids.begin(), h2_ids.end(),
                               [&](std::int32_t id) { return h2_flood->outcome(id)->closed; });
          },
          5s));
      for (auto id : h2_ids) EXPECT_EQ(h2_flood->outcome(id)->status, 401);
    } else {
      const auto got = h1_phone.get();
      EXPECT_EQ(got.status, 200);
      EXPECT_EQ(got.body.size(), size);
      for (auto& raw : h1_flood) EXPECT_TRUE(raw->reply().starts_with("HTTP/1.1 401"));
    }
    server::stop_command(app::server_host(app_));
  }
}

// A phone on a stalled link asks again and again while its connection's budget is spent: each
// refusal is the server's own measure, so however many there are, the connection is not closed
// for resets the client provoked, and it still serves what fits.
TEST_F(AnswerBudget, RefusalsForTheBudgetDoNotCountAsResetsTheClientProvoked) {
  db_.add_trading_history(2000);
  const auto auth = header_field(token_for_new_device());
  const std::string path = "/api/v1/phones";
  server::http::Limits limits;
  limits.h2_resets = 5;
  const auto size = start_with_room_for_half_on_a_connection(path, {auth}, limits);
  ASSERT_EQ(answer_size(path, {auth}), size);
  // Its size known, a small answer fits beside the list that is not read.
  answer_size("/api/v1/ping", {auth});

  H2Connection phone(port_, H2Options{.initial_window = 0});
  const auto first = phone.request("GET", path, {auth});
  ASSERT_TRUE(phone.pump([&] { return phone.outcome(first)->status != 0; }, 5s));
  std::vector<std::int32_t> again;
  for (std::size_t i = 0; i < 4 * limits.h2_resets; ++i) {
    again.push_back(phone.request("GET", path, {auth}));
    ASSERT_TRUE(phone.pump([&] { return phone.outcome(again.back())->closed; }, 5s));
    EXPECT_EQ(phone.outcome(again.back())->reset, std::optional<std::uint32_t>(NGHTTP2_REFUSED_STREAM));
  }
  EXPECT_TRUE(phone.open()) << "GOAWAY " << phone.goaway().value_or(0);
  EXPECT_FALSE(phone.outcome(first)->closed) << "the answer being written was lost";
  const auto ping = phone.request("GET", "/api/v1/ping", {auth});
  ASSERT_TRUE(phone.pump([&] { return phone.outcome(ping)->status != 0; }, 5s));
  EXPECT_EQ(phone.outcome(ping)->status, 200);
}

TEST_F(AnswerBudget, Http2AnswerIsResetAtItsDeadlineHoweverSlowlyItIsRead) {
  server::http::Limits limits;
  limits.body = 1s;
  limits.idle = 10s;
  start(limits);
  const auto size = info_size();
  TrickleReader reader(port_);
  reader.get("/api/v1/info");
  // A byte every 50 ms: the whole answer would take several deadlines, yet bytes keep coming.
  const auto began = std::chrono::steady_clock::now();
  while (!reader.reset && std::chrono::steady_clock::now() - began < 4s) {
    reader.grant(1);
    reader.pump(50ms);
  }
  ASSERT_EQ(reader.reset, std::optional<std::uint32_t>(NGHTTP2_CANCEL)) << reader.received << " bytes read";
  EXPECT_GT(reader.received, 0u);
  EXPECT_LT(reader.received, size);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
}

// Something that happens once, waited for with a limit, so that a fault fails the test instead of
// hanging it. One that is destroyed happens, so that no task waits for it past its case.
class Event {
 public:
  ~Event() { happen(); }
  void happen() {
    {
      std::lock_guard lock(mutex_);
      happened_ = true;
    }
    changed_.notify_all();
  }
  bool wait(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return happened_; });
  }
  bool happened() {
    std::lock_guard lock(mutex_);
    return happened_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool happened_ = false;
};

using server::http::HandlerQueue;

HandlerQueue::Task task_of(const std::string& kind, std::function<void(HandlerQueue::Hold&)> run) {
  HandlerQueue::Task task;
  task.kind = kind;
  task.ticket = std::make_shared<HandlerQueue::Ticket>();
  task.run = [run = std::move(run)](HandlerQueue::Hold hold) { run(hold); };
  return task;
}

TEST(AnswerBudgetQueues, OneRequestOfAKindNotYetSizedIsBuiltAtATimeAndHoldsBackNoOtherKind) {
  enum class End { Built, Unbuilt, DroppedBeforeItStarts };
  struct Case {
    std::string name;
    End end;  // how the first request of the kind ends
  };
  const std::vector<Case> cases = {
      {"the first is built", End::Built},
      {"the first ends without an answer", End::Unbuilt},
      {"the first is dropped before it starts", End::DroppedBeforeItStarts},
  };
  constexpr std::size_t kAnswer = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto budget = std::make_shared<server::http::AnswerBudget>(1 << 20);
    {
      server::http::HandlerPool pool(2);
      Event go, first_ran, second_started, second_ended, other_ended;
      const HandlerQueue::Config config{.running = 8, .queued = 8, .answer_bytes = 1 << 20};
      HandlerQueue first_connection(pool, budget, config), second_connection(pool, budget, config);
      if (c.end == End::DroppedBeforeItStarts) {
        // Both threads busy, so the first request is given to them but does not start.
        for (int i = 0; i < 2; ++i) pool.post([&go] { go.wait(); });
      }

      auto first = task_of("GET /big", [&](HandlerQueue::Hold& hold) {
        first_ran.happen();
        go.wait();
        if (c.end == End::Built) hold.set(kAnswer);
      });
      const auto first_ticket = first.ticket;
      ASSERT_TRUE(first_connection.post(std::move(first)));
      ASSERT_TRUE(second_connection.post(task_of("GET /big", [&](HandlerQueue::Hold& hold) {
        second_started.happen();
        hold.set(kAnswer);
        second_ended.happen();
      })));
      ASSERT_TRUE(second_connection.post(task_of("GET /small", [&](HandlerQueue::Hold& hold) {
        hold.set(1);
        other_ended.happen();
      })));

      if (c.end == End::DroppedBeforeItStarts) {
        first_ticket->gone = true;
        first_connection.wake();
        go.happen();
      } else {
        // The first holds a thread; the other kind takes the second while the same kind waits.
        ASSERT_TRUE(first_ran.wait());
        ASSERT_TRUE(other_ended.wait());
        EXPECT_FALSE(second_started.happened());
        go.happen();
      }
      EXPECT_TRUE(second_ended.wait());
      EXPECT_TRUE(other_ended.wait());
      if (c.end == End::DroppedBeforeItStarts) {
        EXPECT_FALSE(first_ran.happened());
      }
    }
    // Every task has ended with the pool's threads: nothing is left held.
    EXPECT_EQ(budget->held(), 0u);
  }
}

TEST(AnswerBudgetQueues, EveryKindReservesItsOwnLargestAnswerHoweverManyKindsThereAre) {
  // More kinds than the router has routes, many times over, so that kinds are kept however the
  // budget stores them; each taught its size, then a smaller answer and a larger refusal.
  constexpr std::size_t kKinds = 300;
  const auto size_of = [](std::size_t kind) { return 1000 + 7 * kind; };
  const auto name_of = [](std::size_t kind) { return "GET /kind/" + std::to_string(kind); };
  struct Answer {
    std::string name;
    std::size_t bytes;  // of the kind's size
    std::size_t over;
    bool teaches;
  };
  const std::vector<Answer> answers = {
      {"an answer", 1, 1, true},
      {"a smaller answer", 1, 2, true},
      {"a larger refusal", 3, 1, false},
  };
  auto budget = std::make_shared<server::http::AnswerBudget>(1 << 30);
  server::http::HandlerPool pool(1);
  HandlerQueue queue(pool, budget, {.running = 1, .queued = 1, .answer_bytes = 1 << 30});
  const auto run = [&](const std::string& kind, std::function<void(HandlerQueue::Hold&)> work) {
    auto ran = std::make_shared<Event>();
    ASSERT_TRUE(queue.post(task_of(kind, [work = std::move(work), ran](HandlerQueue::Hold& hold) {
      work(hold);
      ran->happen();
    })));
    ASSERT_TRUE(ran->wait());
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.name);
    for (std::size_t kind = 0; kind < kKinds; ++kind) {
      run(name_of(kind),
          [&](HandlerQueue::Hold& hold) { hold.set(size_of(kind) * answer.bytes / answer.over, answer.teaches); });
    }
  }
  for (std::size_t kind = 0; kind < kKinds; ++kind) {
    SCOPED_TRACE(name_of(kind));
    std::size_t reserved = 0;
    // The one task running holds its reservation and nothing else is held.
    run(name_of(kind), [&](HandlerQueue::Hold&) { reserved = budget->held(); });
    EXPECT_EQ(reserved, size_of(kind));
  }
}

}  // namespace
}  // namespace server_test
