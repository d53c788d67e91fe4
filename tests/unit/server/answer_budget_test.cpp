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

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "server/h2_client.h"
#include "server/http/handler_pool.h"
#include "server/real_server_fixture.h"
#include "server/server.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

// One stream read as a slow phone reads, or as a client that means to keep its answer in the
// server's memory: the window is opened by `grant` bytes now and then, never more.
class TrickleReader {
 public:
  explicit TrickleReader(std::uint16_t port) : fd_(connect_loopback(port)) {
    if (fd_ < 0) throw std::runtime_error("connect failed");
    context_ = SSL_CTX_new(TLS_client_method());
    static constexpr unsigned char kAlpn[] = {2, 'h', '2'};
    SSL_CTX_set_alpn_protos(context_, kAlpn, sizeof kAlpn);
    SSL_CTX_clear_mode(context_, SSL_MODE_AUTO_RETRY);  // a session ticket alone does not block a read
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) throw std::runtime_error("TLS handshake failed");
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
        callbacks, [](nghttp2_session*, std::uint8_t, std::int32_t, const std::uint8_t*, std::size_t len, void* user) {
          static_cast<TrickleReader*>(user)->received += len;
          return 0;
        });
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, [](nghttp2_session*, const nghttp2_frame* frame, void* user) {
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
    SSL_free(ssl_);
    SSL_CTX_free(context_);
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
      while ((n = nghttp2_session_mem_send(session_, &data)) > 0) SSL_write(ssl_, data, static_cast<int>(n));
      pollfd p{fd_, POLLIN, 0};
      if (SSL_pending(ssl_) > 0 || ::poll(&p, 1, 10) > 0) {
        std::uint8_t buffer[16384];
        const int r = SSL_read(ssl_, buffer, sizeof buffer);
        if (r <= 0 && SSL_get_error(ssl_, r) == SSL_ERROR_WANT_READ) continue;
        if (r <= 0) return;
        nghttp2_session_mem_recv(session_, buffer, static_cast<std::size_t>(r));
      }
    } while (std::chrono::steady_clock::now() < until);
  }

  std::size_t received = 0;
  std::optional<std::uint32_t> reset;

 private:
  int fd_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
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
    server::stop_command(app_);
    limits.server_answer_bytes = limits.h2_answer_bytes = 3 * size;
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
    // The answer being written, and what fits the budget beside it.
    const int fits = 1 + static_cast<int>(kBudget / size);
    EXPECT_GE(built, 1);
    EXPECT_LE(built, fits);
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
    server::stop_command(app_);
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
  H2Connection phone(port_);

  // Every connection asks as many as it may have at the handler threads at once, all before any
  // answer is built, and reads none of them.
  constexpr int kConnections = 6;
  const auto seen = ask_and_never_read(kConnections, path, {auth}, limits);
  EXPECT_LE(seen.most_held, budget + size) << seen.built << " built, " << size << " bytes each";
  EXPECT_GE(seen.built, 1);
  // What the budget has no room for is refused once the first answer has taught its size; none waits.
  EXPECT_EQ(seen.built + seen.refused, kConnections * static_cast<int>(limits.h2_handlers));

  // Their answers are still held, yet a phone's first request of another kind fits beside them.
  const auto id = phone.request("GET", "/api/v1/ping", {auth});
  ASSERT_TRUE(phone.pump([&] { return phone.outcome(id)->closed; }, 5s));
  EXPECT_EQ(phone.outcome(id)->status, 200) << phone.outcome(id)->body;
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
    server::stop_command(app_);
  }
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
    auto budget = std::make_shared<server::http::AnswerBudget>(1 << 20, 16);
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

}  // namespace
}  // namespace server_test
