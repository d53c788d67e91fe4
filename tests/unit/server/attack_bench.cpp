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
//      (through the SQL bridge's pool), beside the same work on a quiet server.
// Every connection goes to 127.0.0.1; every phase is bounded in time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.h"
#include "bench_h2load.h"
#include "server/auth/auth.h"
#include "server/h2_client.h"
#include "server/https_client.h"
#include "server/server.h"
#include "shell/plugins/sql/sql.h"
#include "support/programs.h"
#include "support/shop_db.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// On Linux the whole loopback block is local, so a client can bind to this without any setup. It
// differs from the paired phone's address, so a server that tells hosts apart sees two.
constexpr const char* kAttacker = "127.0.0.2";  // one host of the shop's network, as loopback has it

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
using bench::load_average;
using bench::micros_since;

// ---- the server's process, seen from outside ------------------------------------------------

long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // "VmRSS:" is six characters long; stol then skips the blanks before the number and stops at
    // the unit behind it.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  // Reached when the process is gone or its status has no such line; a peak that is kept with
  // max() is not disturbed by this 0.
  return 0;
}

// User and system CPU time of the process so far, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program's name stands in parentheses and may itself contain blanks or a parenthesis, so
  // the fields are counted from the last ')'. Skipping two characters lands on field 3, the first
  // one after the name.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  // `i` is the field's number as proc counts it, hence the start at 3; user time is field 14 and
  // system time field 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  // The kernel gives both times in clock ticks. With 100 ticks a second, 250 user and 50 system
  // ticks make 3.0 s.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t open_descriptors(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  // The error_code forms are used because the process can close descriptors or end while its
  // directory is being read; the count so far is then returned and nothing is thrown.
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++n;
  }
  return n;
}

// The highest RSS and descriptor count seen while it samples, every 250 ms until it is stopped.
class ProcessWatch {
 public:
  explicit ProcessWatch(pid_t pid) : pid_(pid), thread_([this] {
      while (!stop_) {
        // Only this thread writes the peaks, so reading the old value and storing the new one need
        // not be a single atomic step.
        peak_rss_ = std::max(peak_rss_.load(), rss_kb(pid_));
        peak_descriptors_ = std::max(peak_descriptors_.load(), open_descriptors(pid_));
        // This sleep bounds how long stop() waits for the thread: about one interval.
        std::this_thread::sleep_for(250ms);
      }
    }) {}
  ~ProcessWatch() { stop(); }
  // Stops sampling; answers the peak RSS in kB.
  long stop() {
    stop_ = true;
    // The joinable() test lets stop() run twice, once from the caller who wants the peak and once
    // from the destructor.
    if (thread_.joinable()) thread_.join();
    return peak_rss_;
  }
  // Final only after stop(); before that it is the highest count so far.
  std::size_t peak_descriptors() const { return peak_descriptors_; }

 private:
  pid_t pid_;
  std::atomic<bool> stop_ = false;
  std::atomic<long> peak_rss_ = 0;
  std::atomic<std::size_t> peak_descriptors_ = 0;
  // Must stay the last member: members are initialised in the order of declaration, and the thread
  // reads the flag and the peaks as soon as it starts.
  std::thread thread_;
};

// ---- the server's process, from inside ------------------------------------------------------

std::string read_source(const std::string& relative) {
  // The source root comes from a macro set by the build. A file that cannot be opened gives an
  // empty string and no error.
  std::ifstream in(std::string(KIVO_SOURCE_DIR) + "/" + relative);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Timings {
  std::vector<long> micros;
  int failed = 0;
  // Writes count, p50, p99, maximum and failures, separated by blanks, with the times in
  // milliseconds. parse_desk reads the same five fields in this order, so the two must change
  // together.
  std::string line() {
    const auto n = micros.size();
    // max_element of an empty range may not be dereferenced, so a run without calls reports 0.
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
  // Each sale needs a phone of its own, since a sold phone cannot be sold again. One sale every 50
  // ms is at most 20 a second: 12 seconds need 240 phones, and 260 are stocked.
  const auto phones = bench::stock_fresh_phones(shop, static_cast<int>(seconds * 20) + 20);
  const std::string phones_sql = read_source("ui/src/stock/sql/phones.sql");
  const shell::Json values = shell::Json::array({"all", "", "%%", "", "%%"});
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  // `sales` belongs to the desk thread and `reads` to this one, so neither needs a lock; `sales`
  // is read here only after the join.
  Timings sales, reads;
  std::thread desk([&] {
    for (std::size_t i = 0; i < phones.size() && Clock::now() < until; ++i) {
      // Shared, because after a wait of 30 s is given up the answer may still arrive and set the
      // promise, when this turn of the loop is long over.
      auto done = std::make_shared<std::promise<bool>>();
      auto answered = done->get_future();
      const shell::Json args = {{"phoneId", phones[i]}, {"price", 1500000}, {"amountPaid", 1500000},
                                {"paymentMethod", "cash"}, {"paymentLabel", "Nakit"}};
      const auto began = Clock::now();
      app.dispatch({"save_sale", shell::Json{{"args", args}},
                    shell::Responder([done](util::Result<shell::Json> reply) { done->set_value(reply.ok()); })});
      // get() is called only when the answer is ready, so a timeout cannot block here. A call that
      // timed out or failed still adds its duration to the figures.
      if (answered.wait_for(30s) != std::future_status::ready || !answered.get()) ++sales.failed;
      sales.micros.push_back(micros_since(began));
      // The pause follows the answer, so slow answers lower the number of calls and do not pile up
      // requests.
      std::this_thread::sleep_for(50ms);
    }
  });
  while (Clock::now() < until) {
    auto done = std::make_shared<std::promise<bool>>();
    auto answered = done->get_future();
    const auto began = Clock::now();
    // The statement, its values and the promise are copied into the task, which can outlive this
    // turn after a timeout. The registry is taken by reference because the shop outlives the whole
    // run.
    app.spawn([&registry = shop.registry(), phones_sql, values, done] {
      done->set_value(shell::sql::select(registry, test_support::kShopUrl, phones_sql, values).ok());
    });
    if (answered.wait_for(30s) != std::future_status::ready || !answered.get()) ++reads.failed;
    reads.micros.push_back(micros_since(began));
    std::this_thread::sleep_for(50ms);
  }
  // The join must come before the sales are formatted, as the desk thread may still be waiting for
  // its last answer.
  desk.join();
  return sales.line() + " " + reads.line();
}

struct ServerPlan {
  // With 0 the shop gets no trading history, which is enough for the scenarios that never ask the
  // dashboard.
  std::int64_t shop_phones = 0;
  rlim_t descriptors = 0;  // the server's soft descriptor limit; 0 keeps the one inherited
};

// Reads a byte at a time so that nothing beyond the newline is taken; no buffer is kept between
// calls. At end of file or on an error it returns what it has, so a closed peer gives an empty
// line.
std::string read_line(int fd) {
  std::string line;
  char ch = 0;
  while (::read(fd, &ch, 1) == 1 && ch != '\n') line.push_back(ch);
  return line;
}

// The result of the write is deliberately dropped: a peer that has gone is noticed by the next
// read_line, which returns an empty line.
void write_line(int fd, const std::string& line) {
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
}

// The whole life of the child process: build the shop, start the server, report "ready" or
// "failed", then obey control lines until it is told to quit. The return value becomes the exit
// status.
int serve(int control, const ServerPlan& plan) {
  test_support::ShopDb shop;
  if (plan.shop_phones > 0) shop.add_trading_history(plan.shop_phones);
  // The device is paired before the server starts; its token travels to the bench in the "ready"
  // line and authorises the ping and dashboard requests.
  const auto token = bench::pair_device(shop);
  shell::App app;
  // The deleter does nothing because the shop owns the registry. `shop` is declared before `app`
  // and so is destroyed after it, which keeps this pointer valid for as long as the app holds it.
  app.manage(std::shared_ptr<shell::sql::Registry>(&shop.registry(), [](shell::sql::Registry*) {}));
  app.manage(server::ServerManager::create());
  app.set_command_handler(app::command_table());
  // The factory yields no advertiser, so the benchmark's servers are not announced over mDNS. It
  // has to be set before the start command runs.
  server::set_advertiser_factory([] { return std::unique_ptr<server::net::MdnsAdvertiser>(); });
  if (plan.descriptors > 0) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Only the soft limit is lowered, and only once the shop is built, so that the setup does not
    // run short of descriptors. The server starts afterwards and lives under the small limit.
    limit.rlim_cur = plan.descriptors;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  const auto port = server_test::free_port();
  if (auto started = server::start_command(app, port); !started) {
    // The parent finds a first word other than "ready" and throws with this text.
    write_line(control, "failed " + started.error());
    return 1;
  }
  write_line(control, "ready " + std::to_string(port) + " " + token);
  // An empty line ends the loop as "quit" does. read_line returns one when the parent's end is
  // closed, so the server does not outlive a bench that died.
  for (std::string line; !(line = read_line(control)).empty();) {
    if (line == "quit") break;
    // "desk " has five characters and the rest is the number of seconds. The call blocks until
    // that run is over and then answers with one line, which is what ask() waits for.
    if (line.starts_with("desk ")) write_line(control, desk_figures(app, shop, std::stod(line.substr(5))));
  }
  server::stop_command(app);
  return 0;
}

// A server in a process of its own, ready when the constructor returns.
class ServerProcess {
 public:
  explicit ServerProcess(const ServerPlan& plan) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    // Text still in the buffer would be copied by the fork and could be printed a second time by
    // the child.
    std::fflush(stdout);
    // A forked child has only the thread that called fork, and locks held by other threads would
    // stay locked in it. Each scenario therefore creates its server before it starts any thread.
    pid_ = ::fork();
    // The child leaves through _exit, so it never returns into the scenario and runs none of the
    // destructors or exit handlers copied from the parent.
    if (pid_ == 0) {
      ::close(pair[0]);
      ::_exit(serve(pair[1], plan));
    }
    ::close(pair[1]);
    control_ = pair[0];
    // Blocks until the child has reported. If the child dies first, its end of the socket closes,
    // the line is empty and the test for "ready" below throws.
    std::istringstream ready(read_line(control_));
    std::string word;
    ready >> word >> port_ >> token_;
    if (word != "ready") throw std::runtime_error("the server did not start: " + ready.str());
    // Answering once is what makes it "idle": the runtime's threads and the first TLS work exist.
    for (int i = 0; i < 50 && server_test::fetch(port_, "/api/v1/info", {.http2 = true}).status != 200; ++i) {
      // There are at most 50 such pauses, five seconds besides the requests themselves; then the
      // constructor returns even without a 200.
      std::this_thread::sleep_for(100ms);
    }
  }
  // Asks the server to stop, closes the control socket as a second signal, and waits for the
  // child, so that the next scenario does not share the machine with this one.
  ~ServerProcess() {
    write_line(control_, "quit");
    ::close(control_);
    ::waitpid(pid_, nullptr, 0);
  }

  // One line out and one line back. Replies carry no id, so only one thread may ask at a time.
  std::string ask(const std::string& line) {
    write_line(control_, line);
    return read_line(control_);
  }
  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }
  // A whole header line including the name "Authorization: "; the h2load call cuts that prefix off
  // again.
  std::string auth() const { return server_test::bearer(token_); }

 private:
  pid_t pid_ = -1;
  int control_ = -1;
  std::uint16_t port_ = 0;
  std::string token_;
};

// Prints the figure beside its goal and nothing more; a goal that is not met does not change the
// exit status.
void verdict(const char* figure, const std::string& value, const char* goal, bool met) {
  std::printf("  %-46s %-26s goal %-22s %s\n", figure, value.c_str(), goal, met ? "met" : "NOT met");
  std::fflush(stdout);
}

// The sign is always printed since the value is a change: 65536 kB gives "+64.0 MB".
std::string mb(long kb) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f MB", kb / 1024.0);
  return text;
}

// ---- 1. unfinished HTTP/2 streams -----------------------------------------------------------

constexpr int kStreamConnections = 30;
// 30 connections with 100 streams each make 3000 open requests.
constexpr int kStreamsEach = 100;
// If the server kept every body whole, 3000 of them at 256 KiB would take 750 MB, far beyond the
// 64 MB allowed below.
constexpr std::size_t kDeclared = 262144;  // the body limit itself: declared large, never refused by length
constexpr auto kStreamHold = 40s;           // past the 30 s body deadline
constexpr auto kBodyDeadline = 30s;

void unfinished_streams() {
  std::printf("\n1. %d HTTP/2 connections from %s, %d streams each: POST /api/v1/sales without a token, "
              "Content-Length %zu, %zu bytes sent and never finished, a PING every 5 s; held %lld s\n",
              kStreamConnections, kAttacker, kStreamsEach, kDeclared, kDeclared - 1,
              static_cast<long long>(kStreamHold.count()));
  ServerProcess server({});
  // Taken after the constructor's first answered request, so the cost of starting up is not
  // counted as growth.
  const long idle = rss_kb(server.pid());
  ProcessWatch watch(server.pid());
  std::atomic<long> opened = 0, reset = 0, answered = 0, cut = 0, connections_lost = 0;
  std::atomic<long> latest_end_ms = 0;
  const auto note_end = [&](Clock::time_point opened_at, Clock::time_point ended_at) {
    const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(ended_at - opened_at).count();
    long seen = latest_end_ms;
    // Raises the shared maximum without a lock. A failed exchange reloads `seen`: with ms 1200 and
    // seen 900, if another thread stores 1500 first, the loop ends and 1500 stays.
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
          // One byte less than declared and, by the last argument, no end of the stream, so the
          // server has to go on waiting for the rest.
          ids.push_back(h2.request("POST", "/api/v1/sales",
                                   {{"content-type", "application/json"}, {"content-length", std::to_string(kDeclared)}},
                                   kDeclared - 1, false));
        }
        // Added once per connection, after its last request; a connection that throws on the way
        // adds nothing to the total.
        opened += kStreamsEach;
        const auto until = Clock::now() + kStreamHold;
        while (Clock::now() < until && h2.open()) {
          // The predicate never holds, so the connection is served for up to 5 s at a time, with a
          // PING after each turn: about eight turns in the 40 s.
          h2.pump([] { return false; }, 5s);
          if (h2.open()) h2.ping();
        }
        // Streams that ended with their connection have no end time of their own. The moment at
        // which the loop noticed the loss is used for them.
        const auto lost_at = Clock::now();
        if (!h2.open()) ++connections_lost;
        for (auto id : ids) {
          const auto* outcome = h2.outcome(id);
          // The order of the tests decides the count: a stream that was answered and then reset
          // counts as reset. No stream is counted twice, and one that fits no branch is still
          // open.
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
  std::printf("  server RSS idle %.1f MB, peak %.1f MB; streams opened %ld: reset %ld, answered %ld, ended with their "
              "connection %ld, still open after %lld s %ld (latest end %.1f s after opening); connections the server "
              "closed %ld\n",
              idle / 1024.0, peak / 1024.0, opened.load(), reset.load(), answered.load(), cut.load(),
              static_cast<long long>(kStreamHold.count()), opened - ended, latest_end_ms / 1000.0,
              connections_lost.load());
  verdict("memory growth", mb(peak - idle), "<= +64 MB", peak - idle <= 64 * 1024);
  // Allows 2 s beyond the deadline for noticing the end: a latest end at 31.5 s passes and one at
  // 32.1 s does not. A single stream left open fails the goal whatever the time.
  const bool in_time = ended == opened && latest_end_ms <= kBodyDeadline.count() * 1000 + 2000;
  verdict("streams ended by the server in time", std::to_string(ended) + "/" + std::to_string(opened.load()),
          "all, <= 30 s", in_time);
}

// ---- 2. 20 000 connection attempts from one host --------------------------------------------

constexpr int kAttempts = 20000;
// Each of the four processes takes 5000 of the 20000 connections.
constexpr int kAttackerProcesses = 4;  // each holds its share of the sockets within its own limit
constexpr auto kOpeningLimit = 90s;
constexpr auto kHold = 10s;

void raise_descriptor_limit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // A process may raise its soft limit up to the hard one without privileges, so this works for an
  // ordinary user.
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// One attacker process: `count` connections from kAttacker, each through a TLS 1.2 handshake
// (resuming the first one's session, as a cheap client would) and then left idle. Reports
// "<opened> <handshaken>" on `report` and holds every socket until `hold` is closed.
int attack_with_connections(std::uint16_t port, int count, int go, int report, int hold) {
  raise_descriptor_limit();
  char byte = 0;
  // Waits for the starting byte, so that all processes begin together. If the bench closes the
  // pipe instead, the read returns 0 and the process ends.
  if (::read(go, &byte, 1) != 1) return 1;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // In TLS 1.2 the session can be resumed as soon as the handshake is done; in TLS 1.3 the tickets
  // arrive after it, and this client never reads again.
  SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  // The certificate is not checked; the scenario measures what held connections cost the server
  // and does not depend on who signed it.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  SSL_SESSION* session = nullptr;
  std::vector<int> sockets;
  std::vector<SSL*> held;
  int handshaken = 0;
  const auto until = Clock::now() + kOpeningLimit;
  for (int i = 0; i < count && Clock::now() < until; ++i) {
    const int fd = server_test::connect_loopback(port, kAttacker, 1s);
    if (fd < 0) {
      // Out of descriptors, here or in the whole system, so further attempts would fail too. Any
      // other failure only uses up this attempt. errno has to be read before another call can
      // change it.
      if (errno == EMFILE || errno == ENFILE) break;
      continue;
    }
    sockets.push_back(fd);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (session != nullptr) SSL_set_session(ssl, session);
    // A socket whose handshake failed is kept open all the same, which is why connections and
    // handshakes are counted separately.
    if (SSL_connect(ssl) == 1) {
      ++handshaken;
      // SSL_get1_session takes a reference of its own, so the session stays usable for all later
      // connections.
      if (session == nullptr) session = SSL_get1_session(ssl);
    }
    held.push_back(ssl);
  }
  write_line(report, std::to_string(sockets.size()) + " " + std::to_string(handshaken));
  (void)::read(hold, &byte, 1);  // until the bench closes its end
  // Nothing is released by hand: the caller passes this value to _exit, and the end of the process
  // closes all its sockets.
  return 0;
}

void connection_flood() {
  std::printf("\n2. %d connection attempts from %s (%d processes), each through TLS and then idle, held %lld s; "
              "a paired phone at 127.0.0.1 asks GET /api/v1/ping on a new connection every 200 ms throughout\n",
              kAttempts, kAttacker, kAttackerProcesses, static_cast<long long>(kHold.count()));
  ServerProcess server({});
  // The bench's ends of three pipes: it writes one byte to `go`, reads the counts from `report`,
  // and closes `hold` to let the process end.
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
    // These forks come before the watch and the phone thread are started, for the same reason as
    // the fork of the server.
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
  // Written only by the phone thread and read only after its join, so the vector and the failure
  // count need no lock.
  std::vector<long> ping_micros;
  int ping_failed = 0;
  std::thread phone([&] {
    while (!stop_pinging) {
      // Each request opens its own connection, so the time includes connecting and the TLS
      // handshake, which is where a flood of connections would be felt.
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
  // The reports are read in turn, but each read waits for its process, so the opening time below
  // is that of the slowest one. A process that died gives an empty line and counts as 0 and 0.
  for (const auto& a : attackers) {
    std::istringstream line(read_line(a.report));
    long o = 0, h = 0;
    line >> o >> h;
    opened += o;
    handshaken += h;
  }
  const double opening = seconds_since(began);
  // Counted before the hold begins, so connections that the server drops during the hold are still
  // in this figure.
  const std::size_t descriptors = open_descriptors(server.pid());
  std::this_thread::sleep_for(kHold);
  // The watch covers both the opening and the hold; it stops before the sockets are released, and
  // the pings go on until just after.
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
  // The maximum is judged, not a percentile: one slow ping among hundreds misses the goal, and so
  // does one that failed.
  const double ping_max = pings == 0 ? 0 : *std::max_element(ping_micros.begin(), ping_micros.end()) / 1000.0;
  const double ping_p99 = bench::percentile_ms(ping_micros, 99);
  std::printf("  attempts connected %ld, through TLS %ld, in %.1f s; server descriptors at the end of it %zu, at "
              "most %zu; server RSS idle %.1f MB, peak %.1f MB; pings %zu, failed %d, p99 %.1f ms\n",
              opened, handshaken, opening, descriptors, watch.peak_descriptors(), idle / 1024.0, peak / 1024.0, pings,
              ping_failed, ping_p99);
  verdict("memory against idle", mb(peak - idle), "<= +50 MB", peak - idle <= 50 * 1024);
  char ping[48];
  std::snprintf(ping, sizeof ping, "max %.1f ms, %d failed", ping_max, ping_failed);
  verdict("paired phone's /ping throughout", ping, "max <= 100 ms", ping_max <= 100 && ping_failed == 0);
}

// ---- 3. descriptor table full ---------------------------------------------------------------

constexpr rlim_t kSmallTable = 256;
// More than twice the table's 256 entries, so the table fills whatever the server already has
// open.
constexpr int kTableFillers = 600;

void full_descriptor_table() {
  std::printf("\n3. a server limited to %llu descriptors; %d plain TCP connections from %s fill its table, "
              "then nothing is sent; its CPU over 3 s\n",
              static_cast<unsigned long long>(kSmallTable), kTableFillers, kAttacker);
  ServerProcess server({.descriptors = kSmallTable});
  const double quiet_before = cpu_seconds(server.pid());
  std::this_thread::sleep_for(2s);
  // CPU seconds per second of waiting, as a percentage of one core: 0.03 s over 2 s is 1.5 %.
  const double quiet = (cpu_seconds(server.pid()) - quiet_before) / 2 * 100;
  std::vector<int> fillers;
  // A connection can succeed although the server has no descriptor left for it, because the kernel
  // completes it and queues it until it is accepted. The loop stops at the first one that fails.
  for (int i = 0; i < kTableFillers; ++i) {
    const int fd = server_test::connect_loopback(server.port(), kAttacker, {}, true);
    if (fd < 0) break;
    fillers.push_back(fd);
  }
  // Gives the server time to accept what it can, so that this work does not count as idle CPU.
  std::this_thread::sleep_for(1s);
  const std::size_t descriptors = open_descriptors(server.pid());
  // Connections still waiting keep the listening socket ready. A server that retried accept at
  // once would spin at a full core here, and these three seconds would show it.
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
// The desk starts 2 s after the flood and runs for 12 s, so it is finished at about 14 s, while
// the flood's 16 s are still running.
constexpr int kFloodSeconds = 16;
constexpr double kDeskSeconds = 12;

struct DeskLine {
  long sales = 0, reads = 0;
  double sale_p50 = 0, sale_p99 = 0, sale_max = 0, read_p50 = 0, read_p99 = 0, read_max = 0;
  int sale_failed = 0, read_failed = 0;
};

// Reads the sales' five fields and then the reads' five, in the order in which desk_figures joins
// the two lines.
DeskLine parse_desk(const std::string& text) {
  DeskLine d;
  std::istringstream in(text);
  in >> d.sales >> d.sale_p50 >> d.sale_p99 >> d.sale_max >> d.sale_failed >> d.reads >> d.read_p50 >> d.read_p99 >>
      d.read_max >> d.read_failed;
  return d;
}

void desk_under_dashboard_flood() {
  std::printf("\n4. a shop of %lld phones; %d HTTP/2 connections ask GET /api/v1/dashboard without pause for %d s; "
              "meanwhile the desk's save_sale and the phones page statement, one every 50 ms each\n",
              static_cast<long long>(kShopPhones), kFloodConnections, kFloodSeconds);
  ServerProcess server({.shop_phones = kShopPhones});
  // The baseline is taken on the same server and shop before any flood, so the two rows of each
  // kind differ only in the load.
  const auto quiet = parse_desk(server.ask("desk 5"));
  const auto log = std::filesystem::temp_directory_path() / ("kivo-attack-bench-h2load-" + std::to_string(::getpid()));
  // A thread of its own, since run_program returns only when h2load has ended and the desk must be
  // measured meanwhile.
  auto flood = std::async(std::launch::async, [&] {
    // With -m 1 each connection has one request outstanding, so at most 50 are in flight. The
    // token goes under a lower-case header name, as HTTP/2 requires.
    return test_support::run_program({"h2load", "-c", std::to_string(kFloodConnections), "-m", "1", "-t", "2", "-D",
                                      std::to_string(kFloodSeconds), "--warm-up-time=1", "-H",
                                      "authorization: " + server.auth().substr(std::string("Authorization: ").size()),
                                      "https://127.0.0.1:" + std::to_string(server.port()) + "/api/v1/dashboard"},
                                     std::chrono::seconds(kFloodSeconds + 60));
  });
  // Lets h2load start, connect and pass its one-second warm-up before the desk is measured.
  std::this_thread::sleep_for(2s);
  const auto loaded = parse_desk(server.ask("desk " + std::to_string(kDeskSeconds)));
  const auto h2load = flood.get();
  std::smatch m;
  std::string summary = "?";
  // The match refers into h2load.output, which must stay alive while `m` is used; the captured
  // rate is copied out at once. Without a match the question mark stays.
  if (std::regex_search(h2load.output, m, std::regex(R"(finished in [0-9.]+m?s, ([0-9.]+) req/s)"))) summary = m[1];
  std::string done = "?";
  if (std::regex_search(h2load.output, m, std::regex(R"(requests: \d+ total, \d+ started, (\d+) done, (\d+) succeeded)"))) {
    done = std::string(m[1]) + " done, " + std::string(m[2]) + " succeeded";
  }
  std::printf("  dashboard flood: %s req/s (%s)\n", summary.c_str(), done.c_str());
  // No rate was found, for example because h2load could not run, so its whole output is shown to
  // explain why.
  if (summary == "?") std::fprintf(stderr, "h2load said:\n%s\n", h2load.output.c_str());
  std::printf("  %-34s %8s %9s %9s %9s %7s\n", "", "calls", "p50 ms", "p99 ms", "max ms", "failed");
  std::printf("  %-34s %8ld %9.2f %9.2f %9.2f %7d\n", "save_sale, quiet server", quiet.sales, quiet.sale_p50,
              quiet.sale_p99, quiet.sale_max, quiet.sale_failed);
  std::printf("  %-34s %8ld %9.2f %9.2f %9.2f %7d\n", "save_sale, dashboard flood", loaded.sales, loaded.sale_p50,
              loaded.sale_p99, loaded.sale_max, loaded.sale_failed);
  std::printf("  %-34s %8ld %9.2f %9.2f %9.2f %7d\n", "phones statement, quiet server", quiet.reads, quiet.read_p50,
              quiet.read_p99, quiet.read_max, quiet.read_failed);
  std::printf("  %-34s %8ld %9.2f %9.2f %9.2f %7d\n", "phones statement, dashboard flood", loaded.reads,
              loaded.read_p50, loaded.read_p99, loaded.read_max, loaded.read_failed);
  char figure[48];
  std::snprintf(figure, sizeof figure, "p99 %.1f ms", loaded.sale_p99);
  // Failures count as well as the percentile, because a desk that answers quickly but refuses
  // sales has not met the goal.
  verdict("save_sale during the flood", figure, "p99 < 100 ms", loaded.sale_p99 < 100 && loaded.sale_failed == 0);
  std::snprintf(figure, sizeof figure, "p99 %.1f ms", loaded.read_p99);
  verdict("phones statement during the flood", figure, "p99 < 100 ms", loaded.read_p99 < 100 && loaded.read_failed == 0);
}

}  // namespace

int main(int argc, char** argv) {
  // One case alone: attack_bench 1|2|3|4.
  const std::string only = argc > 1 ? argv[1] : "";
  std::printf("server attack benchmark, loopback; %u cores; load average at start: %s\n",
              std::thread::hardware_concurrency(), load_average().c_str());
  // Done before any fork, so the servers and the flooding processes inherit the raised limit; only
  // the server of case 3 lowers its own again.
  raise_descriptor_limit();
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  std::printf("descriptor limit of the bench and of servers 1, 2 and 4: %llu\n",
              static_cast<unsigned long long>(limit.rlim_cur));
  const auto began = Clock::now();
  try {
    // Without an argument all four run one after the other; an argument other than 1 to 4 runs
    // none of them.
    if (only.empty() || only == "1") unfinished_streams();
    if (only.empty() || only == "2") connection_flood();
    if (only.empty() || only == "3") full_descriptor_table();
    if (only.empty() || only == "4") desk_under_dashboard_flood();
  } catch (const std::exception& failure) {
    // An exception, such as a server that did not start, also skips the scenarios that would have
    // followed.
    std::fprintf(stderr, "bench stopped: %s\n", failure.what());
  }
  std::printf("\nload average at end: %s; whole run %.0f s\n", load_average().c_str(), seconds_since(began));
  return 0;  // a benchmark reports; it does not fail the build
}
