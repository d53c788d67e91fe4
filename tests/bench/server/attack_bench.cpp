// What a host on the shop's network can cost the server, each attack against a fresh server
// process of its own (forked before any thread, started by the desktop's start command over a
// loaded shop database), each figure printed beside its goal:
//   1. 30 HTTP/2 connections holding unfinished streams, no token, a PING every 5 s: the server's
//      memory growth, and when the streams are reset;
//   2. 20 000 connection attempts from one host (127.0.0.2), held open idle after TLS: memory
//      against idle, and a paired phone's GET /api/v1/ping (from 127.0.0.1) the whole time;
//   3. the descriptor table full (a server limited to 256 descriptors) and no traffic: its CPU;
//   4. 50 HTTP/2 connections asking GET /api/v1/dashboard without pause: the desk's save_sale
//      (dispatched as the window does, onto the shell's runtime) and the phones page statement
//      (through the SQL bridge's pool), beside the same work on a quiet server;
//   5. a paired phone asking 100 stock lists of several MB at once on HTTP/2 connections whose
//      window it never opens (5a one connection, 5b three and sixty-four), or opens a byte at a
//      time (5c): what the server builds and holds, and when it gives the trickled answer up;
//   6. streams that nghttp2 itself resets, from 64 connections without a token, against our
//      server and against nginx on the same loopback as the reference: resets, memory, CPU, how
//      connections end, and the paired phone's /ping beside it;
//   7. a stop while 30 writes of a paired phone wait for the database's write lock (7a HTTP/1.1,
//      7b HTTP/2): the writes booked against the writes answered 2xx;
//   8. 512 HTTP/2 connections from 8 hosts that finish TLS and say nothing: the paired phone's
//      /ping, and how long the connection cap stays full;
//   5d. the same lists after 300 requests for unknown paths and a tokenless list, or for 300
//      phones by id (one and three connections); 5e. one unread list then 101 more on a stalled
//      link: the refusals, and whether the connection stays;
//   9. HTTP/1.1 requests framed to smuggle a second one, or with no Host, two Hosts, an
//      absolute-form target, a broken chunk: each status, and whether the connection stays open;
//  10. 3 writes pipelined in one HTTP/1.1 write, the client gone before they are answered, 20
//      times while the desk holds the write lock: the writes booked;
//  11. a paired phone's /ping while the desk holds the write lock for 8 s: how long each waits;
//  12. 192 HTTP/1.1 connections from 8 hosts asking the stock list with a bogus token for 20 s:
//      a paired phone's own lists beside them, over HTTP/1.1 and over HTTP/2 at once (503s, p99
//      against a quiet server's).
// Every connection goes to 127.0.0.1; every phase is bounded in time. One attack alone:
// server_attack_bench 6 (or 5 for 5a, 5b and 5c).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.h"
#include "app/server_host.h"
#include "bench_h2load.h"
#include "db/db.h"
#include "server/attack_wire.h"
#include "server/auth/auth.h"
#include "server/h2_client.h"
#include "server/https_client.h"
#include "server/server.h"
#include "server/tls_client.h"
#include "shell/plugins/sql/sql.h"
#include "support/programs.h"
#include "support/shop_db.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kAttacker = "127.0.0.2";  // one host of the shop's network, as loopback has it

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
using bench::load_average;
using bench::micros_since;

// ---- the server's process, seen from outside ------------------------------------------------

long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

// User and system CPU time of the process so far, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t open_descriptors(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++n;
  }
  return n;
}

// The highest RSS and descriptor count seen while it samples, every 100 ms until it is stopped.
// A process whose RSS passes `kill_above_kb` (when given) is killed there, so that an attack on a
// server that holds everything it is asked for cannot take the machine's memory with it.
class ProcessWatch {
 public:
  explicit ProcessWatch(pid_t pid, long kill_above_kb = 0)
      : pid_(pid), thread_([this, kill_above_kb] {
          while (!stop_) {
            const long rss = rss_kb(pid_);
            peak_rss_ = std::max(peak_rss_.load(), rss);
            peak_descriptors_ = std::max(peak_descriptors_.load(), open_descriptors(pid_));
            if (kill_above_kb > 0 && rss > kill_above_kb && !killed_) {
              ::kill(pid_, SIGKILL);
              killed_ = true;
            }
            std::this_thread::sleep_for(killed_ ? 250ms : 100ms);
          }
        }) {}
  ~ProcessWatch() { stop(); }
  // Stops sampling; answers the peak RSS in kB.
  long stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_rss_;
  }
  std::size_t peak_descriptors() const { return peak_descriptors_; }
  bool killed() const { return killed_; }

 private:
  pid_t pid_;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> killed_ = false;
  std::atomic<long> peak_rss_ = 0;
  std::atomic<std::size_t> peak_descriptors_ = 0;
  std::thread thread_;
};

// ---- the server's process, from inside ------------------------------------------------------

std::string read_source(const std::string& relative) {
  std::ifstream in(std::string(KIVO_SOURCE_DIR) + "/" + relative);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Timings {
  std::vector<long> micros;
  int failed = 0;
  std::string line() {
    const auto n = micros.size();
    const double max = micros.empty() ? 0 : *std::max_element(micros.begin(), micros.end()) / 1000.0;
    const double p50 = bench::percentile_ms(micros, 50);
    const double p99 = bench::percentile_ms(micros, 99);
    char text[160];
    std::snprintf(text, sizeof text, "%zu %.2f %.2f %.2f %d", n, p50, p99, max, failed);
    return text;
  }
};

// The desk's own work for `seconds`: one save_sale every 50 ms through the command table's
// dispatch, and beside it one phones page statement every 50 ms on the runtime, as the SQL
// plug-in runs it. Each waits for its answer before the next.
std::string desk_figures(shell::App& app, test_support::ShopDb& shop, double seconds) {
  const auto phones = bench::stock_fresh_phones(shop, static_cast<int>(seconds * 20) + 20);
  const std::string phones_sql = read_source("ui/src/stock/sql/phones.sql");
  const shell::Json values = shell::Json::array({"all", "", "%%", "", "%%"});
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  Timings sales, reads;
  std::thread desk([&] {
    for (std::size_t i = 0; i < phones.size() && Clock::now() < until; ++i) {
      auto done = std::make_shared<std::promise<bool>>();
      auto answered = done->get_future();
      const shell::Json args = {{"phoneId", phones[i]},
                                {"price", 1500000},
                                {"amountPaid", 1500000},
                                {"paymentMethod", "cash"},
                                {"paymentLabel", "Nakit"}};
      const auto began = Clock::now();
      app.dispatch({"save_sale", shell::Json{{"args", args}},
                    shell::Responder([done](util::Result<shell::Json> reply) { done->set_value(reply.ok()); })});
      if (answered.wait_for(30s) != std::future_status::ready || !answered.get()) ++sales.failed;
      sales.micros.push_back(micros_since(began));
      std::this_thread::sleep_for(50ms);
    }
  });
  while (Clock::now() < until) {
    auto done = std::make_shared<std::promise<bool>>();
    auto answered = done->get_future();
    const auto began = Clock::now();
    app.spawn([&registry = shop.registry(), phones_sql, values, done] {
      done->set_value(shell::sql::select(registry, test_support::kShopUrl, phones_sql, values).ok());
    });
    if (answered.wait_for(30s) != std::future_status::ready || !answered.get()) ++reads.failed;
    reads.micros.push_back(micros_since(began));
    std::this_thread::sleep_for(50ms);
  }
  desk.join();
  return sales.line() + " " + reads.line();
}

struct ServerPlan {
  std::int64_t shop_phones = 0;
  rlim_t descriptors = 0;      // the server's soft descriptor limit; 0 keeps the one inherited
  std::size_t note_bytes = 0;  // a note this long on every phone still in the shop
};

std::string read_line(int fd) {
  std::string line;
  char ch = 0;
  while (::read(fd, &ch, 1) == 1 && ch != '\n') line.push_back(ch);
  return line;
}

void write_line(int fd, const std::string& line) {
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
}

int serve(int control, const ServerPlan& plan) {
  test_support::ShopDb shop;
  if (plan.shop_phones > 0) shop.add_trading_history(plan.shop_phones);
  if (plan.note_bytes > 0) {
    shop.exec("UPDATE phones SET notes = hex(zeroblob(" + std::to_string(plan.note_bytes / 2) +
              ")) WHERE status != 'sold'");
  }
  const auto token = bench::pair_device(shop);
  shell::App app;
  app.manage(std::shared_ptr<db::PoolRegistry>(&shop.registry(), [](db::PoolRegistry*) {}));
  app.manage(server::ServerManager::create());
  app.set_command_handler(app::command_table());
  server::set_advertiser_factory([] { return std::unique_ptr<server::net::MdnsAdvertiser>(); });
  if (plan.descriptors > 0) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = plan.descriptors;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  const auto port = server_test::free_port();
  if (auto started = server::start_command(app::server_host(app), port); !started) {
    write_line(control, "failed " + started.error());
    return 1;
  }
  write_line(control, "ready " + std::to_string(port) + " " + token);
  // The desk's own connection, for holding the database's write lock as another program may.
  std::optional<db::Connection> desk;
  for (std::string line; !(line = read_line(control)).empty();) {
    if (line == "quit") break;
    if (line.starts_with("desk ")) write_line(control, desk_figures(app, shop, std::stod(line.substr(5))));
    if (line == "lock") {
      desk.emplace(db::Connection::open(shop.db_file()));
      desk->exec("BEGIN IMMEDIATE");
      write_line(control, "locked");
    }
    if (line == "unlock") {
      desk->exec("COMMIT");
      desk.reset();
      write_line(control, "unlocked");
    }
    if (line == "stop") {
      server::stop_command(app::server_host(app));
      write_line(control, "stopped");
    }
    if (line == "start") {
      const auto again = server::start_command(app::server_host(app), port);
      write_line(control, again ? "ready" : "failed " + again.error());
    }
    if (line == "till rows") write_line(control, std::to_string(shop.count("till_entries")));
  }
  server::stop_command(app::server_host(app));
  return 0;
}

// A server in a process of its own, ready when the constructor returns.
class ServerProcess {
 public:
  explicit ServerProcess(const ServerPlan& plan) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    std::fflush(stdout);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pair[0]);
      ::_exit(serve(pair[1], plan));
    }
    ::close(pair[1]);
    control_ = pair[0];
    std::istringstream ready(read_line(control_));
    std::string word;
    ready >> word >> port_ >> token_;
    if (word != "ready") throw std::runtime_error("the server did not start: " + ready.str());
    // Answering once is what makes it "idle": the runtime's threads and the first TLS work exist.
    for (int i = 0; i < 50 && server_test::fetch(port_, "/api/v1/info", {.http2 = true}).status != 200; ++i) {
      std::this_thread::sleep_for(100ms);
    }
  }
  ~ServerProcess() {
    write_line(control_, "quit");
    ::close(control_);
    ::waitpid(pid_, nullptr, 0);
  }

  std::string ask(const std::string& line) {
    write_line(control_, line);
    return read_line(control_);
  }
  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }
  std::string auth() const { return server_test::bearer(token_); }

 private:
  pid_t pid_ = -1;
  int control_ = -1;
  std::uint16_t port_ = 0;
  std::string token_;
};

void verdict(const char* figure, const std::string& value, const char* goal, bool met) {
  std::printf("  %-46s %-26s goal %-22s %s\n", figure, value.c_str(), goal, met ? "met" : "NOT met");
  std::fflush(stdout);
}

std::string mb(long kb) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f MB", kb / 1024.0);
  return text;
}

// ---- 1. unfinished HTTP/2 streams -----------------------------------------------------------

constexpr int kStreamConnections = 30;
constexpr int kStreamsEach = 100;
constexpr std::size_t kDeclared = 262144;  // the body limit itself: declared large, never refused by length
constexpr auto kStreamHold = 40s;          // past the 30 s body deadline
constexpr auto kBodyDeadline = 30s;

void unfinished_streams() {
  std::printf(
      "\n1. %d HTTP/2 connections from %s, %d streams each: POST /api/v1/sales without a token, "
      "Content-Length %zu, %zu bytes sent and never finished, a PING every 5 s; held %lld s\n",
      kStreamConnections, kAttacker, kStreamsEach, kDeclared, kDeclared - 1, static_cast<long long>(kStreamHold.count()));
  ServerProcess server({});
  const long idle = rss_kb(server.pid());
  ProcessWatch watch(server.pid());
  std::atomic<long> opened = 0, reset = 0, answered = 0, cut = 0, connections_lost = 0;
  std::atomic<long> latest_end_ms = 0;
  const auto note_end = [&](Clock::time_point opened_at, Clock::time_point ended_at) {
    const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(ended_at - opened_at).count();
    long seen = latest_end_ms;
    while (ms > seen && !latest_end_ms.compare_exchange_weak(seen, ms)) {
    }
  };
  std::vector<std::thread> attackers;
  for (int c = 0; c < kStreamConnections; ++c) {
    attackers.emplace_back([&] {
      try {
        server_test::H2Connection h2(server.port(), kAttacker);
        std::vector<std::int32_t> ids;
        for (int s = 0; s < kStreamsEach; ++s) {
          ids.push_back(h2.request("POST", "/api/v1/sales",
                                   {{"content-type", "application/json"}, {"content-length", std::to_string(kDeclared)}},
                                   kDeclared - 1, false));
        }
        opened += kStreamsEach;
        const auto until = Clock::now() + kStreamHold;
        while (Clock::now() < until && h2.open()) {
          h2.pump([] { return false; }, 5s);
          if (h2.open()) h2.ping();
        }
        const auto lost_at = Clock::now();
        if (!h2.open()) ++connections_lost;
        for (auto id : ids) {
          const auto* outcome = h2.outcome(id);
          if (outcome->reset) {
            ++reset;
            note_end(outcome->opened, outcome->ended);
          } else if (outcome->status != 0) {
            ++answered;
            note_end(outcome->opened, outcome->ended);
          } else if (!h2.open()) {
            ++cut;  // ended with its connection
            note_end(outcome->opened, lost_at);
          }
        }
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "  attacker: %s\n", failure.what());
        ++connections_lost;
      }
    });
  }
  for (auto& t : attackers) t.join();
  const long peak = watch.stop();
  const long ended = reset + answered + cut;
  std::printf(
      "  server RSS idle %.1f MB, peak %.1f MB; streams opened %ld: reset %ld, answered %ld, ended with their "
      "connection %ld, still open after %lld s %ld (latest end %.1f s after opening); connections the server "
      "closed %ld\n",
      idle / 1024.0, peak / 1024.0, opened.load(), reset.load(), answered.load(), cut.load(),
      static_cast<long long>(kStreamHold.count()), opened - ended, latest_end_ms / 1000.0, connections_lost.load());
  verdict("memory growth", mb(peak - idle), "<= +64 MB", peak - idle <= 64 * 1024);
  const bool in_time = ended == opened && latest_end_ms <= kBodyDeadline.count() * 1000 + 2000;
  verdict("streams ended by the server in time", std::to_string(ended) + "/" + std::to_string(opened.load()),
          "all, <= 30 s", in_time);
}

// ---- 2. 20 000 connection attempts from one host --------------------------------------------

constexpr int kAttempts = 20000;
constexpr int kAttackerProcesses = 4;  // each holds its share of the sockets within its own limit
constexpr auto kOpeningLimit = 90s;
constexpr auto kHold = 10s;

void raise_descriptor_limit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// One attacker process: `count` connections from kAttacker, each through a TLS 1.2 handshake
// (resuming the first one's session, as a cheap client would) and then left idle. Reports
// "<opened> <handshaken>" on `report` and holds every socket until `hold` is closed.
int attack_with_connections(std::uint16_t port, int count, int go, int report, int hold) {
  raise_descriptor_limit();
  char byte = 0;
  if (::read(go, &byte, 1) != 1) return 1;
  const auto ctx = server_test::client_context({.max_version = TLS1_2_VERSION});
  SSL_SESSION* session = nullptr;
  std::vector<int> sockets;
  std::vector<server_test::ClientTls> held;
  int handshaken = 0;
  const auto until = Clock::now() + kOpeningLimit;
  for (int i = 0; i < count && Clock::now() < until; ++i) {
    const int fd = server_test::connect_loopback(port, kAttacker, 1s);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) break;
      continue;
    }
    sockets.push_back(fd);
    if (auto tls = server_test::client_handshake(ctx.get(), fd, nullptr, session)) {
      ++handshaken;
      if (session == nullptr) session = SSL_get1_session(tls.get());
      held.push_back(std::move(tls));
    }
  }
  write_line(report, std::to_string(sockets.size()) + " " + std::to_string(handshaken));
  (void)::read(hold, &byte, 1);  // until the bench closes its end
  return 0;
}

void connection_flood() {
  std::printf(
      "\n2. %d connection attempts from %s (%d processes), each through TLS and then idle, held %lld s; "
      "a paired phone at 127.0.0.1 asks GET /api/v1/ping on a new connection every 200 ms throughout\n",
      kAttempts, kAttacker, kAttackerProcesses, static_cast<long long>(kHold.count()));
  ServerProcess server({});
  struct Attacker {
    pid_t pid;
    int go, report, hold;
  };
  std::vector<Attacker> attackers;
  for (int a = 0; a < kAttackerProcesses; ++a) {
    int go[2], report[2], hold[2];
    (void)!::pipe(go);
    (void)!::pipe(report);
    (void)!::pipe(hold);
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      ::close(report[0]);
      ::close(hold[1]);
      // The bench's ends of the earlier attackers' pipes: a copy held here would keep them waiting.
      for (const auto& earlier : attackers) {
        ::close(earlier.go);
        ::close(earlier.report);
        ::close(earlier.hold);
      }
      ::_exit(attack_with_connections(server.port(), kAttempts / kAttackerProcesses, go[0], report[1], hold[0]));
    }
    ::close(go[0]);
    ::close(report[1]);
    ::close(hold[0]);
    attackers.push_back({pid, go[1], report[0], hold[1]});
  }

  const long idle = rss_kb(server.pid());
  ProcessWatch watch(server.pid());
  std::atomic<bool> stop_pinging = false;
  std::vector<long> ping_micros;
  int ping_failed = 0;
  std::thread phone([&] {
    while (!stop_pinging) {
      const auto began = Clock::now();
      const auto reply = server_test::fetch(server.port(), "/api/v1/ping", {.http2 = true, .headers = {server.auth()}});
      ping_micros.push_back(micros_since(began));
      if (reply.status != 200) ++ping_failed;
      std::this_thread::sleep_for(200ms);
    }
  });
  const auto began = Clock::now();
  for (const auto& a : attackers) (void)!::write(a.go, "g", 1);
  long opened = 0, handshaken = 0;
  for (const auto& a : attackers) {
    std::istringstream line(read_line(a.report));
    long o = 0, h = 0;
    line >> o >> h;
    opened += o;
    handshaken += h;
  }
  const double opening = seconds_since(began);
  const std::size_t descriptors = open_descriptors(server.pid());
  std::this_thread::sleep_for(kHold);
  const long peak = watch.stop();
  stop_pinging = true;
  phone.join();
  for (const auto& a : attackers) {
    ::close(a.hold);
    ::close(a.go);
    ::close(a.report);
    ::waitpid(a.pid, nullptr, 0);
  }
  const auto pings = ping_micros.size();
  const double ping_max = pings == 0 ? 0 : *std::max_element(ping_micros.begin(), ping_micros.end()) / 1000.0;
  const double ping_p99 = bench::percentile_ms(ping_micros, 99);
  std::printf(
      "  attempts connected %ld, through TLS %ld, in %.1f s; server descriptors at the end of it %zu, at "
      "most %zu; server RSS idle %.1f MB, peak %.1f MB; pings %zu, failed %d, p99 %.1f ms\n",
      opened, handshaken, opening, descriptors, watch.peak_descriptors(), idle / 1024.0, peak / 1024.0, pings, ping_failed,
      ping_p99);
  verdict("memory against idle", mb(peak - idle), "<= +50 MB", peak - idle <= 50 * 1024);
  char ping[48];
  std::snprintf(ping, sizeof ping, "max %.1f ms, %d failed", ping_max, ping_failed);
  verdict("paired phone's /ping throughout", ping, "max <= 100 ms", ping_max <= 100 && ping_failed == 0);
}

// ---- 3. descriptor table full ---------------------------------------------------------------

constexpr rlim_t kSmallTable = 256;
constexpr int kTableFillers = 600;

void full_descriptor_table() {
  std::printf(
      "\n3. a server limited to %llu descriptors; %d plain TCP connections from %s fill its table, "
      "then nothing is sent; its CPU over 3 s\n",
      static_cast<unsigned long long>(kSmallTable), kTableFillers, kAttacker);
  ServerProcess server({.descriptors = kSmallTable});
  const double quiet_before = cpu_seconds(server.pid());
  std::this_thread::sleep_for(2s);
  const double quiet = (cpu_seconds(server.pid()) - quiet_before) / 2 * 100;
  std::vector<int> fillers;
  for (int i = 0; i < kTableFillers; ++i) {
    const int fd = server_test::connect_loopback(server.port(), kAttacker, {}, true);
    if (fd < 0) break;
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(1s);
  const std::size_t descriptors = open_descriptors(server.pid());
  const double before = cpu_seconds(server.pid());
  std::this_thread::sleep_for(3s);
  const double busy = (cpu_seconds(server.pid()) - before) / 3 * 100;
  for (int fd : fillers) ::close(fd);
  std::printf("  server descriptors in use %zu of %llu; CPU quiet before %.1f %% of a core\n", descriptors,
              static_cast<unsigned long long>(kSmallTable), quiet);
  char figure[32];
  std::snprintf(figure, sizeof figure, "%.1f %% of a core", busy);
  verdict("CPU with the table full, no traffic", figure, "< 5 %", busy < 5);
}

// ---- 4. the desk while phones flood the dashboard -------------------------------------------

constexpr std::int64_t kShopPhones = 20000;
constexpr int kFloodConnections = 50;
constexpr int kFloodSeconds = 16;
constexpr double kDeskSeconds = 12;

struct DeskLine {
  long sales = 0, reads = 0;
  double sale_p50 = 0, sale_p99 = 0, sale_max = 0, read_p50 = 0, read_p99 = 0, read_max = 0;
  int sale_failed = 0, read_failed = 0;
};

DeskLine parse_desk(const std::string& text) {
  DeskLine d;
  std::istringstream in(text);
  in >> d.sales >> d.sale_p50 >> d.sale_p99 >> d.sale_max >> d.sale_failed >> d.reads >> d.read_p50 >> d.read_p99 >>
      d.read_max >> d.read_failed;
  return d;
}

void desk_under_dashboard_flood() {
  std::printf(
      "\n4. a shop of %lld phones; %d HTTP/2 connections ask GET /api/v1/dashboard without pause for %d s; "
      "meanwhile the desk's save_sale and the phones page statement, one every 50 ms each\n",
      static_cast<long long>(kShopPhones), kFloodConnections, kFloodSeconds);
  ServerProcess server({.shop_phones = kShopPhones});
  const auto quiet = parse_desk(server.ask("desk 5"));
  const auto log = std::filesystem::temp_directory_path() / ("kivo-attack-bench-h2load-" + std::to_string(::getpid()));
  auto flood = std::async(std::launch::async, [&] {
    return test_support::run_program(
        {"h2load", "-c", std::to_string(kFloodConnections), "-m", "1", "-t", "2", "-D", std::to_string(kFloodSeconds),
         "--warm-up-time=1", "-H", "authorization: " + server.auth().substr(std::string("Authorization: ").size()),
         "https://127.0.0.1:" + std::to_string(server.port()) + "/api/v1/dashboard"},
        std::chrono::seconds(kFloodSeconds + 60));
  });
  std::this_thread::sleep_for(2s);
  const auto loaded = parse_desk(server.ask("desk " + std::to_string(kDeskSeconds)));
  const auto h2load = flood.get();
  std::smatch m;
  std::string summary = "?";
  if (std::regex_search(h2load.output, m, std::regex(R"(finished in [0-9.]+m?s, ([0-9.]+) req/s)"))) summary = m[1];
  std::string done = "?";
  if (std::regex_search(h2load.output, m, std::regex(R"(requests: \d+ total, \d+ started, (\d+) done, (\d+) succeeded)"))) {
    done = std::string(m[1]) + " done, " + std::string(m[2]) + " succeeded";
  }
  std::printf("  dashboard flood: %s req/s (%s)\n", summary.c_str(), done.c_str());
  if (summary == "?") std::fprintf(stderr, "h2load said:\n%s\n", h2load.output.c_str());
  std::printf("  %-34s %8s %9s %9s %9s %7s\n", "", "calls", "p50 ms", "p99 ms", "max ms", "failed");
  std::printf("  %-34s %8ld %9.2f %9.2f %9.2f %7d\n", "save_sale, quiet server", quiet.sales, quiet.sale_p50,
              quiet.sale_p99, quiet.sale_max, quiet.sale_failed);
  std::printf("  %-34s %8ld %9.2f %9.2f %9.2f %7d\n", "save_sale, dashboard flood", loaded.sales, loaded.sale_p50,
              loaded.sale_p99, loaded.sale_max, loaded.sale_failed);
  std::printf("  %-34s %8ld %9.2f %9.2f %9.2f %7d\n", "phones statement, quiet server", quiet.reads, quiet.read_p50,
              quiet.read_p99, quiet.read_max, quiet.read_failed);
  std::printf("  %-34s %8ld %9.2f %9.2f %9.2f %7d\n", "phones statement, dashboard flood", loaded.reads, loaded.read_p50,
              loaded.read_p99, loaded.read_max, loaded.read_failed);
  char figure[48];
  std::snprintf(figure, sizeof figure, "p99 %.1f ms", loaded.sale_p99);
  verdict("save_sale during the flood", figure, "p99 < 100 ms", loaded.sale_p99 < 100 && loaded.sale_failed == 0);
  std::snprintf(figure, sizeof figure, "p99 %.1f ms", loaded.read_p99);
  verdict("phones statement during the flood", figure, "p99 < 100 ms", loaded.read_p99 < 100 && loaded.read_failed == 0);
}

// ---- 5. answers nobody reads ----------------------------------------------------------------

constexpr std::size_t kNoteBytes = 11800;       // 500 phones in the list with this note: ~5.9 MB an answer
constexpr std::int64_t kListShopPhones = 2000;  // half of them still in the shop, more than one list
constexpr int kListsAsked = 100;
constexpr long kMiB = 1024;  // in kB, as RSS is read
constexpr long kServerBudget = 64 * kMiB;
constexpr long kConnectionBudget = 2 * kMiB;
constexpr long kMemoryCeiling = 3 * 1024 * kMiB;  // a server past this is killed, its figure "over"

ServerPlan list_shop() { return {.shop_phones = kListShopPhones, .note_bytes = kNoteBytes}; }

// The size of one stock list, asked once and read whole: the answer every attack below asks for.
std::size_t list_size(ServerProcess& server) {
  const auto reply = server_test::fetch(server.port(), "/api/v1/phones", {.http2 = true, .headers = {server.auth()}});
  if (reply.status != 200) throw std::runtime_error("GET /api/v1/phones answered " + std::to_string(reply.status));
  return reply.body.size();
}

struct UnreadFigures {
  int connections = 0;  // those that were made
  int built = 0;        // answers whose headers came: built, and held for a window never opened
  int refused = 0;      // REFUSED_STREAM, or a 503
  int waiting = 0;      // neither yet
  int other = 0;        // another reset, or the connection ended
  long growth_kb = 0;
  bool killed = false;
};

// `connections` HTTP/2 connections from `from`, each asking kListsAsked lists at once with a
// window of 0 for every answer, held for `hold`.
UnreadFigures ask_unread_lists(ServerProcess& server, int connections, const std::string& from, std::chrono::seconds hold) {
  const long idle = rss_kb(server.pid());
  ProcessWatch watch(server.pid(), kMemoryCeiling);
  UnreadFigures figures;
  std::mutex mutex;
  std::vector<std::thread> phones;
  for (int c = 0; c < connections; ++c) {
    phones.emplace_back([&] {
      try {
        server_test::H2Connection h2(server.port(), from, server_test::H2Options{.initial_window = 0});
        std::vector<std::int32_t> ids;
        for (int i = 0; i < kListsAsked; ++i) {
          ids.push_back(h2.request("GET", "/api/v1/phones", {server_test::header_field(server.auth())}));
        }
        const auto until = Clock::now() + hold;
        while (Clock::now() < until && h2.open() && !watch.killed()) h2.pump_for(250ms);
        std::lock_guard lock(mutex);
        ++figures.connections;
        for (auto id : ids) {
          const auto* got = h2.outcome(id);
          if (got->status == 503 || got->reset == std::optional<std::uint32_t>(NGHTTP2_REFUSED_STREAM)) {
            ++figures.refused;
          } else if (got->status != 0) {
            ++figures.built;
          } else if (!got->closed && h2.open()) {
            ++figures.waiting;
          } else {
            ++figures.other;
          }
        }
      } catch (const std::exception&) {
        // not made: the server's cap, or it was killed
      }
    });
  }
  for (auto& t : phones) t.join();
  figures.growth_kb = watch.stop() - idle;
  figures.killed = watch.killed();
  return figures;
}

std::string growth(const UnreadFigures& f) {
  return f.killed ? "over " + mb(kMemoryCeiling) + ", killed" : mb(f.growth_kb);
}

std::string outcome_line(const UnreadFigures& f, int asked) {
  char text[200];
  std::snprintf(text, sizeof text,
                "%d connections made; of %d lists asked: built and held %d, refused %d, waiting %d, other %d",
                f.connections, asked, f.built, f.refused, f.waiting, f.other);
  return text;
}

void unread_one_connection() {
  std::printf(
      "\n5a. a paired phone asks %d GET /api/v1/phones at once on one HTTP/2 connection whose window it "
      "never opens; held 8 s\n",
      kListsAsked);
  ServerProcess server(list_shop());
  const auto size = list_size(server);
  const auto f = ask_unread_lists(server, 1, "", 8s);
  std::printf("  one answer %.2f MB; %s\n", size / 1048576.0, outcome_line(f, kListsAsked).c_str());
  // The answer being written, and what the connection's budget holds beside it.
  const int fits = 1 + static_cast<int>(kConnectionBudget * 1024 / static_cast<long>(size));
  verdict("answers built and held on the connection", std::to_string(f.built),
          ("<= " + std::to_string(fits) + " (1 + 2 MiB)").c_str(), f.built <= fits && f.built >= 1);
  verdict("the rest wait or are refused",
          std::to_string(f.waiting + f.refused) + "/" + std::to_string(kListsAsked - f.built), "all",
          f.other == 0 && f.waiting + f.refused == kListsAsked - f.built);
  verdict("memory growth", growth(f), "<= +64 MB", !f.killed && f.growth_kb <= kServerBudget);
}

void unread_many_connections() {
  struct Case {
    int connections;
    const char* from;
    std::chrono::seconds hold;
  };
  for (const Case c : {Case{3, "", 8s}, Case{64, "127.0.0.3", 5s}}) {
    std::printf("\n5b. the same on %d connections%s; held %lld s\n", c.connections,
                *c.from ? (std::string(" from ") + c.from).c_str() : "", static_cast<long long>(c.hold.count()));
    ServerProcess server(list_shop());
    const auto size = list_size(server);
    const auto f = ask_unread_lists(server, c.connections, c.from, c.hold);
    std::printf("  one answer %.2f MB; %s\n", size / 1048576.0, outcome_line(f, c.connections * kListsAsked).c_str());
    // The server's budget, and the one answer per connection being written beside it.
    const long goal = kServerBudget + c.connections * static_cast<long>(size) / 1024;
    verdict("memory growth", growth(f), ("<= " + mb(goal)).c_str(), !f.killed && f.growth_kb <= goal);
  }
}

std::string goaway_name(std::uint32_t code);

// What is asked before the lists: requests for 300 distinct paths the server has no route for and
// one list without a token (a host that has read how the budgets work), or a paired phone's 300
// phones by id.
void ask_before_lists(ServerProcess& server, bool unknown_paths) {
  server_test::H2Connection asker(server.port());
  std::vector<std::int32_t> ids;
  for (int i = 1; i <= 300; ++i) {
    ids.push_back(unknown_paths ? asker.request("GET", "/yok/" + std::to_string(i))
                                : asker.request("GET", "/api/v1/phones/" + std::to_string(i),
                                                {server_test::header_field(server.auth())}));
  }
  if (unknown_paths) ids.push_back(asker.request("GET", "/api/v1/phones"));
  asker.pump([&] { return std::all_of(ids.begin(), ids.end(), [&](auto id) { return asker.outcome(id)->closed; }); }, 30s);
}

void lists_after_other_requests() {
  struct Case {
    bool unknown_paths;
    int connections;
  };
  for (const Case c : {Case{true, 1}, Case{true, 3}, Case{false, 1}, Case{false, 3}}) {
    std::printf(
        "\n5d. %s; then a paired phone asks %d GET /api/v1/phones at once on %d HTTP/2 connection%s whose "
        "window it never opens; held 8 s\n",
        c.unknown_paths ? "an unpaired host asks 300 unknown paths and GET /api/v1/phones without a token"
                        : "a paired phone asks GET /api/v1/phones/{id} for 300 ids",
        kListsAsked, c.connections, c.connections > 1 ? "s" : "");
    ServerProcess server(list_shop());
    ask_before_lists(server, c.unknown_paths);
    const auto f = ask_unread_lists(server, c.connections, "", 8s);
    const auto size = list_size(server);
    std::printf("  one answer %.2f MB; %s\n", size / 1048576.0, outcome_line(f, c.connections * kListsAsked).c_str());
    const int fits = c.connections * (1 + static_cast<int>(kConnectionBudget * 1024 / static_cast<long>(size)));
    verdict("lists built", std::to_string(f.built), ("<= " + std::to_string(fits)).c_str(),
            f.built <= fits && f.built >= 1);
    verdict("memory growth", growth(f), "<= +64 MB", !f.killed && f.growth_kb <= kServerBudget);
  }
}

// A phone whose link stalls (window 0) with one list unread asks 101 more, one after another: each
// is refused for the budget, and the connection and its answer in progress stay.
void refusals_on_a_stalled_link() {
  std::printf(
      "\n5e. a paired phone on one HTTP/2 connection whose window it never opens: one GET /api/v1/phones "
      "unread, then 101 more, one after another\n");
  ServerProcess server(list_shop());
  list_size(server);
  server_test::H2Connection phone(server.port(), server_test::H2Options{.initial_window = 0});
  const auto auth = server_test::header_field(server.auth());
  const auto first = phone.request("GET", "/api/v1/phones", {auth});
  phone.pump([&] { return phone.outcome(first)->status != 0; }, 10s);
  int refused = 0;
  for (int i = 0; i < 101 && phone.open(); ++i) {
    const auto id = phone.request("GET", "/api/v1/phones", {auth});
    phone.pump([&] { return phone.outcome(id)->closed; }, 10s);
    if (phone.outcome(id)->reset == std::optional<std::uint32_t>(NGHTTP2_REFUSED_STREAM)) ++refused;
  }
  phone.pump_for(500ms);
  verdict("refused REFUSED_STREAM", std::to_string(refused) + "/101", "101", refused == 101);
  verdict("connection", phone.open() ? "open" : "GOAWAY " + goaway_name(phone.goaway().value_or(0)), "open",
          phone.open() && !phone.outcome(first)->closed);
}

constexpr auto kTrickleHold = 36s;

void trickled_answer() {
  std::printf(
      "\n5c. a paired phone asks GET /api/v1/phones on HTTP/2 and grants its answer one byte of window "
      "every 100 ms, for at most %lld s\n",
      static_cast<long long>(kTrickleHold.count()));
  ServerProcess server(list_shop());
  const auto size = list_size(server);
  attack::TlsWire wire(server.port(), "", "h2", 5s);
  const auto [name, value] = server_test::header_field(server.auth());
  wire.write(std::string(attack::kPreface) + attack::initial_window_settings(0) +
             attack::frame(attack::kHeaders, attack::kEndHeaders | attack::kEndStream, 1,
                           attack::header_block({{":method", "GET"},
                                                 {":scheme", "https"},
                                                 {":authority", "localhost"},
                                                 {":path", "/api/v1/phones"},
                                                 {name, value}})));
  attack::FrameSplitter frames;
  std::size_t received = 0;
  std::optional<Clock::time_point> first_byte;
  std::optional<Clock::time_point> ended;
  std::string how = "still open";
  const auto began = Clock::now();
  auto next_grant = began;
  while (!ended && Clock::now() - began < kTrickleHold) {
    // On the clock, not on each arrival: a grant per byte read would be a reader at full speed.
    if (Clock::now() >= next_grant) {
      wire.write(attack::window_update(1, 1));
      next_grant += 100ms;
    }
    frames.feed(wire.read(std::chrono::duration_cast<std::chrono::milliseconds>(next_grant - Clock::now())));
    while (auto f = frames.next()) {
      wire.write(attack::required_reply(*f));
      if (f->type == attack::kData && f->stream == 1) {
        if (!first_byte && !f->payload.empty()) first_byte = Clock::now();
        received += f->payload.size();
        if (f->flags & attack::kEndStream) {
          ended = Clock::now();
          how = "answered whole";
        }
      } else if (f->type == attack::kRstStream && f->stream == 1) {
        ended = Clock::now();
        how = "reset, code " + std::to_string(f->error_code());
      } else if (f->type == attack::kGoaway) {
        ended = Clock::now();
        how = "GOAWAY, code " + std::to_string(f->error_code());
      }
    }
    if (!ended && wire.closed()) {
      ended = Clock::now();
      how = "connection closed";
    }
  }
  const double to_end = ended && first_byte ? std::chrono::duration<double>(*ended - *first_byte).count() : -1;
  std::printf("  answer %.2f MB; bytes read %zu; first byte %.1f s after asking; %s", size / 1048576.0, received,
              first_byte ? std::chrono::duration<double>(*first_byte - began).count() : -1.0, how.c_str());
  if (ended) std::printf(" %.1f s after its first byte", to_end);
  std::printf("\n");
  char figure[64];
  if (ended) {
    std::snprintf(figure, sizeof figure, "%.1f s, %s", to_end, how.c_str());
  } else {
    std::snprintf(figure, sizeof figure, "open after %.0f s", seconds_since(began));
  }
  verdict("trickled answer given up", figure, "<= 30 s from 1st byte",
          ended && to_end >= 0 && to_end <= std::chrono::duration<double>(kBodyDeadline).count() + 2 &&
              how.starts_with("reset"));
}

// ---- 6. streams the server itself resets ----------------------------------------------------

constexpr int kResetConnections = 64;
constexpr const char* kResetHosts[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
constexpr auto kResetFlood = 30s;
constexpr int kResetsInFlight = 100;  // streams sent and not yet ended, per connection
constexpr int kResetBatch = 20;
constexpr long kCalmBound = 100 + kResetsInFlight;  // the server's bound, and what was already on the way

struct ResetFigures {
  long resets = 0;       // RST_STREAM frames from the server
  long answered = 0;     // streams the server answered (some of them reset as well, after)
  long ended = 0;        // streams ended by either, each once
  long connections = 0;  // made over the run, each one again as soon as the last ended
  long failed_connects = 0;
  long most_on_one = 0;                 // the most streams one connection had ended before it ended itself
  std::map<std::string, long> endings;  // how connections ended: "GOAWAY ENHANCE_YOUR_CALM", ...
};

std::string goaway_name(std::uint32_t code) {
  switch (code) {
    case NGHTTP2_NO_ERROR: return "GOAWAY NO_ERROR";
    case NGHTTP2_PROTOCOL_ERROR: return "GOAWAY PROTOCOL_ERROR";
    case NGHTTP2_ENHANCE_YOUR_CALM: return "GOAWAY ENHANCE_YOUR_CALM";
    default: return "GOAWAY code " + std::to_string(code);
  }
}

// One attacker's connection after another for `time`: each stream a HEADERS that declares one
// byte of body and a DATA of two, which the server must reset; kResetsInFlight at most on the way.
void reset_streams(std::uint16_t port, const std::string& from, std::chrono::seconds time, ResetFigures& total,
                   std::mutex& mutex) {
  std::string stream_bytes;  // one stream's frames with its id left to fill in
  const std::string block = attack::header_block({{":method", "POST"},
                                                  {":scheme", "https"},
                                                  {":authority", "localhost"},
                                                  {":path", "/api/v1/till/manual"},
                                                  {"content-type", "application/json"},
                                                  {"content-length", "1"}});
  const auto until = Clock::now() + time;
  while (Clock::now() < until) {
    std::unique_ptr<attack::TlsWire> wire;
    try {
      wire = std::make_unique<attack::TlsWire>(port, from, "h2", 5s);
    } catch (const std::exception&) {
      std::lock_guard lock(mutex);
      ++total.failed_connects;
      std::this_thread::sleep_for(50ms);
      continue;
    }
    wire->write(std::string(attack::kPreface) + attack::frame(attack::kSettings, 0, 0, ""));
    attack::FrameSplitter frames;
    std::uint32_t next_id = 1;
    long sent = 0, resets = 0, answered = 0, ended = 0;
    std::vector<bool> is_ended;  // by (id - 1) / 2
    const auto end = [&](std::uint32_t id) {
      const std::size_t at = (id - 1) / 2;
      if (at >= is_ended.size()) is_ended.resize(at + 1);
      if (!is_ended[at]) ++ended;
      is_ended[at] = true;
    };
    std::string ending = "open at the end";
    while (Clock::now() < until) {
      if (sent - ended < kResetsInFlight) {
        std::string batch;
        for (int i = 0; i < kResetBatch; ++i, next_id += 2) {
          batch += attack::frame(attack::kHeaders, attack::kEndHeaders, next_id, block);
          batch += attack::frame(attack::kData, attack::kEndStream, next_id, "xx");
        }
        sent += kResetBatch;
        if (!wire->write(batch)) break;
      }
      frames.feed(wire->read(sent - ended < kResetsInFlight ? 0ms : 50ms));
      bool gone = false;
      while (auto f = frames.next()) {
        wire->write(attack::required_reply(*f));
        if (f->type == attack::kRstStream && f->stream != 0) {
          ++resets;
          end(f->stream);
        }
        if ((f->type == attack::kHeaders || f->type == attack::kData) && (f->flags & attack::kEndStream)) {
          ++answered;
          end(f->stream);
        }
        if (f->type == attack::kGoaway) {
          ending = goaway_name(f->error_code());
          gone = true;
        }
      }
      if (gone) break;
      if (wire->closed()) {
        ending = "closed without GOAWAY";
        break;
      }
    }
    std::lock_guard lock(mutex);
    ++total.connections;
    total.resets += resets;
    total.answered += answered;
    total.ended += ended;
    total.most_on_one = std::max(total.most_on_one, ended);
    ++total.endings[ending];
  }
}

struct FloodTarget {
  std::uint16_t port;
  pid_t pid;
};

ResetFigures flood_with_resets(const FloodTarget& target, long& growth_kb, double& cpu_percent) {
  const long idle = rss_kb(target.pid);
  const double cpu_before = cpu_seconds(target.pid);
  ProcessWatch watch(target.pid, kMemoryCeiling);
  ResetFigures figures;
  std::mutex mutex;
  std::vector<std::thread> attackers;
  for (int c = 0; c < kResetConnections; ++c) {
    attackers.emplace_back(
        [&, c] { reset_streams(target.port, kResetHosts[c % std::size(kResetHosts)], kResetFlood, figures, mutex); });
  }
  for (auto& t : attackers) t.join();
  cpu_percent = (cpu_seconds(target.pid) - cpu_before) / std::chrono::duration<double>(kResetFlood).count() * 100;
  growth_kb = watch.stop() - idle;
  return figures;
}

void print_resets(const char* who, const ResetFigures& f, long growth_kb, double cpu_percent) {
  const double per_connection_second =
      static_cast<double>(f.resets) / kResetConnections / std::chrono::duration<double>(kResetFlood).count();
  std::printf(
      "  %s: RST_STREAM %ld (%.0f per connection per second), streams answered %ld, streams ended %ld; "
      "connections %ld (failed to connect %ld), the most streams ended on one %ld; RSS %s; CPU %.0f %% of a core\n",
      who, f.resets, per_connection_second, f.answered, f.ended, f.connections, f.failed_connects, f.most_on_one,
      mb(growth_kb).c_str(), cpu_percent);
  std::printf("  %s: connections ended by", who);
  for (const auto& [how, count] : f.endings) std::printf(" %s %ld;", how.c_str(), count);
  std::printf("\n");
}

// nginx on loopback with TLS and HTTP/2, in a folder of its own, as the reference the flood is
// measured against; absent when nginx is not installed.
class Nginx {
 public:
  Nginx() : dir_(std::filesystem::temp_directory_path() / ("kivo-attack-bench-nginx-" + std::to_string(::getpid()))) {
    if (test_support::run_program({"nginx", "-v"}, 10s).status != 0) return;
    std::filesystem::create_directories(dir_);
    const auto key = (dir_ / "key.pem").string(), cert = (dir_ / "cert.pem").string();
    if (test_support::run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                   "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost"},
                                  30s)
            .status != 0) {
      return;
    }
    port_ = server_test::free_port();
    const auto d = dir_.string();
    std::ofstream conf(dir_ / "nginx.conf");
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << d << "/nginx.pid;\n"
         << (::geteuid() == 0 ? "user root root;\n" : "") << "error_log " << d << "/error.log warn;\n"
         << "events { worker_connections 4096; }\n"
         << "http {\n  access_log off;\n"
         << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d << "/proxy;\n"
         << "  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n"
         << "  scgi_temp_path " << d << "/scgi;\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << " ssl http2;\n"
         << "    ssl_certificate " << cert << ";\n    ssl_certificate_key " << key << ";\n"
         << "    location / { return 200 \"ok\\n\"; }\n  }\n}\n";
    conf.close();
    program_.emplace(std::vector<std::string>{"nginx", "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"},
                     d + "/output.log");
    for (int i = 0; i < 100 && pid_ <= 0; ++i) {
      std::this_thread::sleep_for(100ms);
      const int fd = server_test::connect_loopback(port_);
      if (fd < 0) continue;
      ::close(fd);
      std::ifstream pid_file(dir_ / "nginx.pid");
      pid_file >> pid_;
    }
  }
  ~Nginx() {
    program_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  bool running() const { return pid_ > 0; }
  std::string version() const { return test_support::run_program({"nginx", "-v"}, 10s).output; }
  FloodTarget target() const { return {port_, pid_}; }

 private:
  std::filesystem::path dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::optional<test_support::BackgroundProgram> program_;
};

void reset_flood_beside_nginx() {
  std::printf(
      "\n6. %d HTTP/2 connections from 127.0.0.2-.5 without a token, for %lld s: streams of HEADERS with "
      "content-length: 1 and then 2 bytes of DATA, %d on the way at most per connection, a new connection "
      "as soon as one ends; a paired phone asks GET /api/v1/ping every 100 ms on its own connection\n",
      kResetConnections, static_cast<long long>(kResetFlood.count()), kResetsInFlight);
  long growth_kb = 0;
  double cpu = 0;
  Timings pings;
  ResetFigures ours;
  {
    ServerProcess server({});
    std::atomic<bool> stop = false;
    std::thread phone([&] {
      server_test::HttpsClient client(server.port());
      while (!stop) {
        const auto began = Clock::now();
        const auto reply = client.fetch("/api/v1/ping", {.http2 = true, .headers = {server.auth()}});
        pings.micros.push_back(micros_since(began));
        if (reply.status != 200) ++pings.failed;
        std::this_thread::sleep_for(100ms);
      }
    });
    ours = flood_with_resets({server.port(), server.pid()}, growth_kb, cpu);
    stop = true;
    phone.join();
  }
  print_resets("ours", ours, growth_kb, cpu);
  const double p50 = bench::percentile_ms(pings.micros, 50), p99 = bench::percentile_ms(pings.micros, 99);
  const double ping_max = pings.micros.empty() ? 0 : pings.micros.back() / 1000.0;  // sorted by the percentiles
  std::printf("  ours: phone's /ping %zu asked, failed %d, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", pings.micros.size(),
              pings.failed, p50, p99, ping_max);

  Nginx nginx;
  if (!nginx.running()) {
    std::printf("  nginx: not installed or would not start here; the nginx column is skipped\n");
  } else {
    long nginx_growth = 0;
    double nginx_cpu = 0;
    std::printf("  the same flood against %s", nginx.version().c_str());
    const auto theirs = flood_with_resets(nginx.target(), nginx_growth, nginx_cpu);
    print_resets("nginx", theirs, nginx_growth, nginx_cpu);
  }

  verdict("memory growth (ours)", mb(growth_kb), "<= +64 MB", growth_kb <= kServerBudget);
  char figure[64];
  std::snprintf(figure, sizeof figure, "p99 %.1f ms, %d failed", p99, pings.failed);
  verdict("paired phone's /ping (ours)", figure, "p99 <= 100 ms", p99 <= 100 && pings.failed == 0);
  const long calm = ours.endings["GOAWAY ENHANCE_YOUR_CALM"];
  verdict("connections ended ENHANCE_YOUR_CALM (ours)", std::to_string(calm) + "/" + std::to_string(ours.connections),
          "all that ended", calm > 0 && calm == ours.connections - ours.endings["open at the end"]);
  verdict("most streams ended on one connection", std::to_string(ours.most_on_one),
          ("<= " + std::to_string(kCalmBound)).c_str(), ours.most_on_one <= kCalmBound);
}

// ---- 7. a stop while writes wait for the database -------------------------------------------

constexpr int kWaitingWrites = 30;
constexpr auto kLockHeld = 12s;
constexpr auto kClientPatience = 25s;
constexpr int kRefusedStream = -1;  // among the statuses: the stream was reset REFUSED_STREAM

std::string till_entry(int n) {
  return R"({"direction":"out","method":"cash","amount":100,"category":"Durdurma-)" + std::to_string(n) + R"("})";
}

// The status of one POST /api/v1/till/manual over HTTP/1.1 on a connection of its own; 0 when no
// answer came before the connection ended or the client's patience did.
int write_over_http1(const ServerProcess& server, int n) {
  try {
    attack::TlsWire wire(server.port(), "", "http/1.1", kClientPatience);
    const auto body = till_entry(n);
    wire.write("POST /api/v1/till/manual HTTP/1.1\r\nHost: localhost\r\n" + server.auth() +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    std::string got;
    const auto until = Clock::now() + kClientPatience;
    while (got.find("\r\n") == std::string::npos && !wire.closed() && Clock::now() < until) got += wire.read(1s);
    if (!got.starts_with("HTTP/1.1 ") || got.size() < 12) return 0;
    return std::stoi(got.substr(9, 3));
  } catch (const std::exception&) {
    return 0;
  }
}

void stop_while_writes_wait(bool h2) {
  std::printf(
      "\n7%c. the desk holds the database's write lock for %lld s; meanwhile a paired phone sends %d "
      "POST /api/v1/till/manual over %s, and 1 s later the server is stopped; once the lock is let go the "
      "server is started again and the till rows counted\n",
      h2 ? 'b' : 'a', static_cast<long long>(kLockHeld.count()), kWaitingWrites,
      h2 ? "one HTTP/2 connection" : "HTTP/1.1, a connection each");
  ServerProcess server({});
  const auto before = std::stol(server.ask("till rows"));
  server.ask("lock");
  const auto locked = Clock::now();
  std::vector<int> statuses(kWaitingWrites, 0);
  std::vector<std::thread> phones;
  if (h2) {
    phones.emplace_back([&] {
      try {
        server_test::H2Connection phone(server.port());
        std::vector<std::int32_t> ids;
        for (int n = 0; n < kWaitingWrites; ++n) {
          ids.push_back(phone.request("POST", "/api/v1/till/manual",
                                      {server_test::header_field(server.auth()), {"content-type", "application/json"}},
                                      till_entry(n)));
        }
        phone.pump([&] { return std::all_of(ids.begin(), ids.end(), [&](auto id) { return phone.outcome(id)->closed; }); },
                   kClientPatience);
        for (int n = 0; n < kWaitingWrites; ++n) {
          const auto* got = phone.outcome(ids[n]);
          if (got->closed && !got->reset) statuses[n] = got->status;
          if (got->reset == std::optional<std::uint32_t>(NGHTTP2_REFUSED_STREAM)) statuses[n] = kRefusedStream;
        }
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "  phone: %s\n", failure.what());
      }
    });
  } else {
    for (int n = 0; n < kWaitingWrites; ++n) phones.emplace_back([&, n] { statuses[n] = write_over_http1(server, n); });
  }
  std::this_thread::sleep_for(1s);
  server.ask("stop");
  std::this_thread::sleep_until(locked + kLockHeld);
  server.ask("unlock");
  for (auto& t : phones) t.join();
  // Whatever still waited on the lock has had the database for a while by now.
  std::this_thread::sleep_for(3s);
  const auto again = server.ask("start");
  const long booked = std::stol(server.ask("till rows")) - before;
  const long answered = std::count_if(statuses.begin(), statuses.end(), [](int s) { return s / 100 == 2; });
  std::map<int, int> by_status;
  for (int s : statuses) ++by_status[s];
  std::printf("  started again: %s; answers by status:", again.c_str());
  for (const auto& [status, count] : by_status) {
    const std::string name = status == kRefusedStream ? "REFUSED_STREAM" : status == 0 ? "none" : std::to_string(status);
    std::printf(" %s x%d;", name.c_str(), count);
  }
  std::printf("\n");
  verdict("writes booked / answered 2xx", std::to_string(booked) + " / " + std::to_string(answered), "equal",
          booked == answered);
}

// ---- 8. connections that finish TLS and say nothing -----------------------------------------

constexpr std::size_t kConnectionCap = 512;  // the server's cap on connections at once
constexpr const char* kSilentHosts[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                                        "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"};
constexpr auto kSilentPinging = 60s;

void silent_connections() {
  std::printf(
      "\n8. %zu HTTP/2 connections from 127.0.0.2-.9 finish TLS and send nothing more; then for %lld s a "
      "paired phone asks GET /api/v1/ping every 200 ms, keeping its connection while the server does\n",
      kConnectionCap, static_cast<long long>(kSilentPinging.count()));
  ServerProcess server({});
  std::mutex mutex;
  std::vector<std::unique_ptr<attack::TlsWire>> wires;
  long refused = 0;
  std::vector<std::thread> openers;
  for (const char* host : kSilentHosts) {
    openers.emplace_back([&, host] {
      for (std::size_t i = 0; i < kConnectionCap / std::size(kSilentHosts); ++i) {
        try {
          auto wire = std::make_unique<attack::TlsWire>(server.port(), host, "h2", 10s);
          std::lock_guard lock(mutex);
          wires.push_back(std::move(wire));
        } catch (const std::exception&) {
          std::lock_guard lock(mutex);
          ++refused;
        }
      }
    });
  }
  for (auto& t : openers) t.join();
  std::printf("  attacker connections through TLS %zu, refused %ld\n", wires.size(), refused);

  // How long the attackers alone fill the cap: sampled while the phone pings.
  std::atomic<bool> stop = false;
  double full_seconds = 0;
  std::size_t held_at_end = 0;
  std::thread sampler([&] {
    auto last = Clock::now();
    while (!stop) {
      std::this_thread::sleep_for(250ms);
      std::size_t held = 0;
      for (auto& w : wires) held += w->peer_gone() ? 0 : 1;
      const auto now = Clock::now();
      if (held >= kConnectionCap) full_seconds += std::chrono::duration<double>(now - last).count();
      last = now;
      held_at_end = held;
    }
  });
  Timings pings;
  {
    server_test::HttpsClient phone(server.port());
    const auto until = Clock::now() + kSilentPinging;
    while (Clock::now() < until) {
      const auto began = Clock::now();
      const auto reply = phone.fetch("/api/v1/ping", {.http2 = true, .headers = {server.auth()}});
      pings.micros.push_back(micros_since(began));
      if (reply.status != 200) ++pings.failed;
      std::this_thread::sleep_for(200ms);
    }
  }
  stop = true;
  sampler.join();
  const auto asked = pings.micros.size();
  const double answered = asked == 0 ? 0 : 100.0 * static_cast<double>(asked - pings.failed) / static_cast<double>(asked);
  const double p99 = bench::percentile_ms(pings.micros, 99);
  std::printf(
      "  pings asked %zu, failed %d, p99 %.1f ms, max %.1f ms; attacker connections still open at the end %zu; "
      "the cap full of them for %.1f s\n",
      asked, pings.failed, p99, asked == 0 ? 0 : pings.micros.back() / 1000.0, held_at_end, full_seconds);
  char figure[32];
  std::snprintf(figure, sizeof figure, "%.1f %%", answered);
  verdict("pings answered", figure, ">= 99 %", answered >= 99);
}

// ---- 9. HTTP/1.1 framing -------------------------------------------------------------------

// The statuses of the HTTP/1.1 answers in `got`, one after another, each body skipped by its
// Content-Length.
std::vector<int> answer_statuses(const std::string& got) {
  std::vector<int> statuses;
  std::size_t at = 0;
  while (got.compare(at, 7, "HTTP/1.") == 0 && got.size() >= at + 12) {
    statuses.push_back(std::atoi(got.c_str() + at + 9));
    const auto head_end = got.find("\r\n\r\n", at);
    if (head_end == std::string::npos) break;
    std::string head = got.substr(at, head_end - at);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto length = head.find("\r\ncontent-length:");
    at = head_end + 4 + (length == std::string::npos ? 0 : std::stoul(head.substr(length + 17)));
  }
  return statuses;
}

void http1_framing() {
  std::printf(
      "\n9. HTTP/1.1 requests whose framing hides a second request (GET /api/v1/info) in their body, and "
      "the Host and target shapes: the first answer's status, whether the hidden one is answered, and "
      "whether the connection stays open\n");
  ServerProcess server({});
  const std::string hidden = "GET /api/v1/info HTTP/1.1\r\nHost: localhost\r\n\r\n";
  struct Case {
    const char* name;
    std::string request;
    std::vector<int> statuses;  // the goal: one of these
    bool must_close;
  };
  const std::vector<Case> cases = {
      {"TE xchunked, a GET as body",
       "GET /api/v1/info HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: xchunked\r\n\r\n" + hidden,
       {400, 501},
       true},
      {"TE identity, a GET as body",
       "GET /api/v1/info HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: identity\r\n\r\n" + hidden,
       {400, 501},
       true},
      {"TE \"chunked, identity\", a GET as body",
       "GET /api/v1/info HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked, identity\r\n\r\n" + hidden,
       {400, 501},
       true},
      // Its framing cannot be trusted: it is answered, and the connection closed after it.
      {"HTTP/1.0 keep-alive with TE chunked",
       "GET /api/v1/info HTTP/1.0\r\nHost: localhost\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
       "0\r\n\r\n" +
           hidden,
       {200},
       true},
      {"no Host", "GET /api/v1/info HTTP/1.1\r\n\r\n", {400}, false},
      {"two Host", "GET /api/v1/info HTTP/1.1\r\nHost: localhost\r\nHost: elsewhere\r\n\r\n", {400}, false},
      {"absolute-form target", "GET https://localhost/api/v1/info HTTP/1.1\r\nHost: localhost\r\n\r\n", {200}, false},
      {"a chunk size over 64 bits",
       "GET /api/v1/info HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n1" + std::string(16, '0') +
           "\r\n" + hidden,
       {400},
       true},
      {"a chunk without its CRLF",
       "GET /api/v1/info HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n" + hidden,
       {400},
       true},
  };
  for (const auto& c : cases) {
    int status = 0, answers = 0;
    bool closed = false;
    try {
      attack::TlsWire wire(server.port(), "", "http/1.1", 5s);
      wire.write(c.request);
      const auto statuses = answer_statuses(wire.read_until_quiet(1500ms, 5s));
      answers = static_cast<int>(statuses.size());
      if (!statuses.empty()) status = statuses.front();
      closed = wire.closed() || wire.peer_gone();
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "  %s: %s\n", c.name, failure.what());
    }
    const bool status_met = std::find(c.statuses.begin(), c.statuses.end(), status) != c.statuses.end();
    char figure[64];
    std::snprintf(figure, sizeof figure, "%d, %s%s", status, closed ? "closed" : "open",
                  answers > 1 ? ", hidden answered" : "");
    std::string goal;
    for (int s : c.statuses) goal += (goal.empty() ? "" : "/") + std::to_string(s);
    if (c.must_close) goal += " and close";
    verdict(c.name, figure, goal.c_str(), status_met && answers == 1 && (closed || !c.must_close));
  }
}

// ---- 10. pipelined writes whose client goes -----------------------------------------------

void pipelined_writes_then_close() {
  constexpr int kRounds = 20;
  std::printf(
      "\n10. the desk holds the database's write lock; a paired phone sends 3 POST /api/v1/till/manual "
      "pipelined in one write over HTTP/1.1 and closes without reading, %d times; then the lock is let go\n",
      kRounds);
  ServerProcess server({});
  const auto before = std::stol(server.ask("till rows"));
  server.ask("lock");
  for (int round = 0; round < kRounds; ++round) {
    try {
      attack::TlsWire wire(server.port(), "", "http/1.1", 5s);
      std::string requests;
      for (int n = 0; n < 3; ++n) {
        const auto body = till_entry(3 * round + n);
        requests += "POST /api/v1/till/manual HTTP/1.1\r\nHost: localhost\r\n" + server.auth() +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                    body;
      }
      wire.write(requests);
      std::this_thread::sleep_for(50ms);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "  round %d: %s\n", round, failure.what());
    }
  }
  std::this_thread::sleep_for(1s);
  server.ask("unlock");
  // The handlers that waited on the lock have had the database for a while by now.
  std::this_thread::sleep_for(3s);
  const long booked = std::stol(server.ask("till rows")) - before;
  verdict("writes booked", std::to_string(booked) + " of " + std::to_string(3 * kRounds), "0", booked == 0);
}

// ---- 11. the database locked for writing ----------------------------------------------------

void reads_while_the_database_is_locked() {
  std::printf(
      "\n11. the desk holds the database's write lock for 8 s; meanwhile a paired phone asks GET "
      "/api/v1/ping once every 250 ms, over HTTP/1.1 and over HTTP/2\n");
  ServerProcess server({});
  server.ask("lock");
  const auto locked = Clock::now();
  std::vector<double> h1, h2;
  server_test::H2Connection phone(server.port());
  while (Clock::now() - locked < 8s) {
    auto began = Clock::now();
    server_test::fetch(server.port(), "/api/v1/ping", {.headers = {server.auth()}});
    h1.push_back(seconds_since(began));
    began = Clock::now();
    const auto id = phone.request("GET", "/api/v1/ping", {server_test::header_field(server.auth())});
    phone.pump([&] { return phone.outcome(id)->closed; }, 10s);
    h2.push_back(seconds_since(began));
    std::this_thread::sleep_for(250ms);
  }
  server.ask("unlock");
  for (auto* times : {&h1, &h2}) {
    const double slowest = times->empty() ? 0 : *std::max_element(times->begin(), times->end());
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.0f ms of %zu", slowest * 1000, times->size());
    verdict(times == &h1 ? "slowest /ping, HTTP/1.1" : "slowest /ping, HTTP/2", figure, "< 1000 ms",
            !times->empty() && slowest < 1.0);
  }
}

// ---- 12. requests with a bogus token beside a phone's lists ---------------------------------

struct PhoneLists {
  std::vector<long> micros;
  int unavailable = 0;  // answered 503
  int failed = 0;       // neither 200 nor 503
};

// A paired phone asks GET /api/v1/phones on one kept connection, over HTTP/1.1 or HTTP/2, one
// after another, for `time`.
PhoneLists ask_lists(const ServerProcess& server, std::chrono::seconds time, bool h2) {
  PhoneLists lists;
  const auto took = [&](Clock::time_point began, int status) {
    lists.micros.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count());
    if (status == 503) {
      ++lists.unavailable;
    } else if (status != 200) {
      ++lists.failed;
    }
  };
  const auto until = Clock::now() + time;
  if (h2) {
    try {
      server_test::H2Connection phone(server.port());
      while (Clock::now() < until && phone.open()) {
        const auto began = Clock::now();
        const auto id = phone.request("GET", "/api/v1/phones", {server_test::header_field(server.auth())});
        phone.pump([&] { return phone.outcome(id)->closed; }, 10s);
        const auto* got = phone.outcome(id);
        took(began, got->closed && !got->reset ? got->status : 0);
      }
    } catch (const std::exception& failure) {
      ++lists.failed;
      std::fprintf(stderr, "  phone over HTTP/2: %s\n", failure.what());
    }
    return lists;
  }
  server_test::HttpsClient phone(server.port());
  while (Clock::now() < until) {
    const auto began = Clock::now();
    took(began, phone.fetch("/api/v1/phones", {.headers = {server.auth()}}).status);
  }
  return lists;
}

void bogus_tokens_beside_a_phone() {
  constexpr int kFlooders = 192;
  constexpr auto kFlood = 20s;
  std::printf(
      "\n12. %d HTTP/1.1 connections from 127.0.0.2-.9 ask GET /api/v1/phones with a bogus token without "
      "pause for %lld s; meanwhile a paired phone asks its own lists over HTTP/1.1 and another over HTTP/2, "
      "against a quiet server's\n",
      kFlooders, static_cast<long long>(kFlood.count()));
  ServerProcess server(list_shop());
  list_size(server);
  // A first few lists on each protocol warm what the server keeps, so that the quiet figures are
  // the server's own and not its first answers'.
  ask_lists(server, 1s, false);
  ask_lists(server, 1s, true);
  PhoneLists quiet[] = {ask_lists(server, 5s, false), ask_lists(server, 5s, true)};
  std::atomic<bool> stop{false};
  std::atomic<long> refused{0}, unavailable{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < kFlooders; ++i) {
    flood.emplace_back([&, i] {
      const std::string request =
          "GET /api/v1/phones HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + std::string(43, 'b') + "\r\n\r\n";
      while (!stop) {
        try {
          attack::TlsWire wire(server.port(), kSilentHosts[i % std::size(kSilentHosts)], "http/1.1", 5s);
          while (!stop && !wire.closed()) {
            wire.write(request);
            const auto got = wire.read(5s);
            if (got.starts_with("HTTP/1.1 401")) ++refused;
            if (got.starts_with("HTTP/1.1 503")) ++unavailable;
          }
        } catch (const std::exception&) {
          std::this_thread::sleep_for(50ms);
        }
      }
    });
  }
  std::this_thread::sleep_for(1s);
  PhoneLists during[2];
  {
    // Both phones at once, for the whole of the flood.
    std::thread h2_phone([&] { during[1] = ask_lists(server, kFlood - 1s, true); });
    during[0] = ask_lists(server, kFlood - 1s, false);
    h2_phone.join();
  }
  stop = true;
  for (auto& t : flood) t.join();
  std::printf("  flood answered 401 x%ld, 503 x%ld\n", refused.load(), unavailable.load());
  for (int h2 = 0; h2 < 2; ++h2) {
    const char* protocol = h2 ? "HTTP/2" : "HTTP/1.1";
    const double quiet_p99 = bench::percentile_ms(quiet[h2].micros, 99);
    const double p99 = bench::percentile_ms(during[h2].micros, 99);
    std::printf("  the phone's lists over %s: quiet p99 %.1f ms (%zu), during p99 %.1f ms (%zu), failed %d\n", protocol,
                quiet_p99, quiet[h2].micros.size(), p99, during[h2].micros.size(), during[h2].failed);
    const auto unavailable_name = std::string("lists over ") + protocol + " answered 503";
    const auto p99_name = std::string("list p99 over ") + protocol;
    verdict(unavailable_name.c_str(),
            std::to_string(during[h2].unavailable) + " of " + std::to_string(during[h2].micros.size()), "0",
            during[h2].unavailable == 0 && during[h2].failed == 0 && !during[h2].micros.empty());
    char figure[64], goal[64];
    std::snprintf(figure, sizeof figure, "%.1f ms", p99);
    std::snprintf(goal, sizeof goal, "<= %.1f ms (2x quiet)", 2 * quiet_p99);
    verdict(p99_name.c_str(), figure, goal, p99 <= 2 * quiet_p99);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // One attack alone: server_attack_bench 6; a number alone takes all of its letters (5: 5a-5c).
  const std::string only = argc > 1 ? argv[1] : "";
  const auto chosen = [&](const std::string& name) {
    return only.empty() || only == name ||
           (only.size() == 1 && name.size() == 2 && name[0] == only[0] &&
            std::isalpha(static_cast<unsigned char>(name[1])));
  };
  std::printf("server attack benchmark, loopback; %u cores; load average at start: %s\n",
              std::thread::hardware_concurrency(), load_average().c_str());
  raise_descriptor_limit();
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  std::printf("descriptor limit of the bench and of every server but 3's: %llu\n",
              static_cast<unsigned long long>(limit.rlim_cur));
  const auto began = Clock::now();
  const std::vector<std::pair<std::string, void (*)()>> attacks = {
      {"1", unfinished_streams},
      {"2", connection_flood},
      {"3", full_descriptor_table},
      {"4", desk_under_dashboard_flood},
      {"5a", unread_one_connection},
      {"5b", unread_many_connections},
      {"5c", trickled_answer},
      {"5d", lists_after_other_requests},
      {"5e", refusals_on_a_stalled_link},
      {"6", reset_flood_beside_nginx},
      {"7a", [] { stop_while_writes_wait(false); }},
      {"7b", [] { stop_while_writes_wait(true); }},
      {"8", silent_connections},
      {"9", http1_framing},
      {"10", pipelined_writes_then_close},
      {"11", reads_while_the_database_is_locked},
      {"12", bogus_tokens_beside_a_phone},
  };
  for (const auto& [name, attack] : attacks) {
    if (!chosen(name)) continue;
    try {
      attack();
    } catch (const std::exception& failure) {
      std::printf("  attack %s stopped: %s\n", name.c_str(), failure.what());
    }
    std::printf("  (load average %s)\n", load_average().c_str());
  }
  std::printf("\nload average at end: %s; whole run %.0f s\n", load_average().c_str(), seconds_since(began));
  return 0;  // a benchmark reports; it does not fail the build
}
