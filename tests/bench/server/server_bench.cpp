// GET /api/v1/info on our server beside nginx serving the same bytes as a static file, both over
// TLS on loopback with the same certificate, measured by h2load over HTTP/1.1 and HTTP/2 with 1, 50
// and 200 connections and one request in flight on each. Three rounds, each row run on ours and
// then on nginx, so that whatever else the machine does weighs on both alike. Prints requests per
// second and the 50th and 99th percentile latencies of both, and ours over nginx's. Every request
// goes to 127.0.0.1; every run is bounded by a fixed request count.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/server_host.h"
#include "bench_h2load.h"
#include "paths/paths.h"
#include "server/http/session.h"
#include "server/https_client.h"
#include "server/server.h"
#include "shell/plugins/sql/sql.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 3;
constexpr int kNginxWorkers = 8;
// Every run has this many requests at the least, and this many per connection: long enough that
// the connections' handshakes weigh little in the requests per second, and that the 99th
// percentile is not one moment's: with 250 per connection a run on 50 connections lasted a
// quarter of a second, and one wait for a core anywhere on the machine moved it by half.
constexpr int kMinRequests = 20000;
constexpr int kRequestsPerConnection = 2000;

struct Row {
  bool h1;
  int connections;
};
constexpr Row kRows[] = {{true, 1}, {true, 50}, {true, 200}, {false, 1}, {false, 50}, {false, 200}};

const char* protocol_of(const Row& row) { return row.h1 ? "HTTP/1.1" : "HTTP/2"; }

// KIVO_SERVER_BENCH_ROWS picks rows to run, as "h1/1,h2/200", for a profile of one case; every
// row runs without it.
bool chosen(const Row& row) {
  const char* rows = std::getenv("KIVO_SERVER_BENCH_ROWS");
  if (rows == nullptr || *rows == '\0') return true;
  const auto name = std::string(row.h1 ? "h1/" : "h2/") + std::to_string(row.connections);
  std::stringstream list(rows);
  for (std::string item; std::getline(list, item, ',');) {
    if (item == name) return true;
  }
  return false;
}

int client_threads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

bench::Figures h2load(std::uint16_t port, const Row& row, const std::filesystem::path& log) {
  return bench::run_h2load({.requests = std::max(kMinRequests, row.connections * kRequestsPerConnection),
                            .clients = row.connections,
                            // A thread of h2load's per core, so that the figures are the server's and not
                            // the client's: with four threads on 8 cores, each ran at 90-100% of a core on 200
                            // connections against either server, and the requests/s of both stopped there.
                            // With eight, each runs at about half a core.
                            .threads = std::min(row.connections, client_threads()),
                            .h1 = row.h1,
                            .url = "https://127.0.0.1:" + std::to_string(port) + "/api/v1/info",
                            .log = log});
}

std::string text_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// nginx with kNginxWorkers workers, in a folder of its own, serving `body` as the static file
// /api/v1/info over TLS with our certificate. Stopped when the object ends.
class Nginx {
 public:
  Nginx(const std::filesystem::path& dir, const std::string& body) : dir_(dir) {
    std::filesystem::create_directories(dir_ / "html" / "api" / "v1");
    std::ofstream(dir_ / "html" / "api" / "v1" / "info", std::ios::binary) << body;
    port_ = server_test::free_port();
    const auto d = dir_.string();
    const auto certs = paths::certs_dir();
    std::ofstream conf(dir_ / "nginx.conf");
    conf << "daemon off;\nmaster_process on;\nworker_processes " << kNginxWorkers << ";\npid " << d << "/nginx.pid;\n"
         << (::geteuid() == 0 ? "user root root;\n" : "") << "error_log " << d << "/error.log warn;\n"
         << "events { worker_connections 1024; }\nhttp {\n  access_log off;\n"
         << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d << "/proxy;\n"
         << "  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n"
         << "  scgi_temp_path " << d
         << "/scgi;\n"
         // As many requests and as long an idle time on a connection as ours allows.
         << "  keepalive_requests 1000000;\n  keepalive_timeout " << server::http::kIdleTime.count() / 1000 << "s;\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << " ssl http2;\n"
         << "    ssl_certificate \"" << (certs / "server.crt").string() << "\";\n"
         << "    ssl_certificate_key \"" << (certs / "server.key").string() << "\";\n"
         << "    ssl_protocols TLSv1.2 TLSv1.3;\n    root " << d << "/html;\n"
         << "    location = /api/v1/info { default_type application/json; }\n  }\n}\n";
    conf.close();
    program_.emplace(std::vector<std::string>{"nginx", "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"},
                     d + "/output.log");
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(100ms);
      body_ = server_test::fetch(port_, "/api/v1/info").body;
      if (!body_.empty()) return;
    }
    std::fprintf(stderr, "nginx did not answer; its error log:\n%s\n%s\n", text_of(dir_ / "error.log").c_str(),
                 text_of(dir_ / "output.log").c_str());
  }
  ~Nginx() { program_.reset(); }

  std::uint16_t port() const { return port_; }
  const std::string& body() const { return body_; }

 private:
  std::filesystem::path dir_;
  std::uint16_t port_ = 0;
  std::string body_;
  std::optional<test_support::BackgroundProgram> program_;
};

struct Pair {
  bench::Figures ours, nginx;
};

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

// The smallest and the largest of `f` over the rounds, as "0.91-1.04".
template <class F>
std::string range(const std::vector<Pair>& rounds, F&& f) {
  double low = 1e300, high = 0;
  for (const auto& pair : rounds) {
    low = std::min(low, f(pair));
    high = std::max(high, f(pair));
  }
  char text[40];
  std::snprintf(text, sizeof text, "%.2f-%.2f", low, high);
  return text;
}

template <class F>
double median(const std::vector<Pair>& rounds, F&& f) {
  std::vector<double> values;
  for (const auto& pair : rounds) values.push_back(f(pair));
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const auto home = std::filesystem::temp_directory_path() / ("kivo-server-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);

  shell::App app;
  app.manage(std::make_shared<db::PoolRegistry>());
  auto manager = server::ServerManager::create();
  // Every connection comes from 127.0.0.1 here, where a shop's 200 would come from 200 phones: the
  // cap on one address's connections would turn most of them away.
  server::http::Limits limits;
  limits.max_connections_per_peer = limits.max_connections;
  manager->set_limits(limits);
  app.manage(manager);
  server::set_advertiser_factory([] { return std::unique_ptr<server::net::MdnsAdvertiser>(); });
  const auto ours = server_test::free_port();
  if (auto started = server::start_command(app::server_host(app), ours); !started) {
    std::fprintf(stderr, "server did not start: %s\n", started.error().c_str());
    return 1;
  }
  std::string body;
  for (int i = 0; i < 50 && body.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    body = server_test::fetch(ours, "/api/v1/info").body;
  }

  int status = 0;
  {
    Nginx nginx(home / "nginx", body);
    std::printf(
        "server benchmark: GET /api/v1/info over TLS, ours beside nginx (%d workers, the same bytes as a "
        "static file), h2load (up to %d threads) with one request in flight per connection, loopback\n",
        kNginxWorkers, client_threads());
    std::printf("load average at start: %s\n", bench::load_average().c_str());
    std::printf("same bytes from both: %s (%zu bytes)\n", body == nginx.body() && !body.empty() ? "yes" : "NO",
                body.size());
    if (nginx.body().empty()) status = 1;

    std::vector<std::vector<Pair>> figures(std::size(kRows));
    std::printf("\n%5s %-9s %5s %-6s %12s %8s %8s %10s\n", "round", "protocol", "conns", "server", "requests/s", "p50 ms",
                "p99 ms", "succeeded");
    for (int round = 1; round <= kRounds && status == 0; ++round) {
      for (std::size_t r = 0; r < std::size(kRows); ++r) {
        const auto& row = kRows[r];
        if (!chosen(row)) continue;
        Pair pair;
        pair.ours = h2load(ours, row, home / "ours.log");
        pair.nginx = h2load(nginx.port(), row, home / "nginx.log");
        for (const auto& [who, f] : {std::pair{"ours", pair.ours}, std::pair{"nginx", pair.nginx}}) {
          std::printf("%5d %-9s %5d %-6s %12.0f %8.3f %8.3f %10ld\n", round, protocol_of(row), row.connections, who, f.rps,
                      f.p50_ms, f.p99_ms, f.succeeded);
        }
        std::fflush(stdout);
        figures[r].push_back(pair);
      }
    }

    if (status == 0) {
      std::printf(
          "\nours/nginx over the %d rounds (the median, then the range); goal: requests/s >= 1, "
          "p99 <= 1.5\n",
          kRounds);
      std::printf("%-9s %5s %10s %10s %8s %8s %8s %8s %-17s %-17s %-17s %s\n", "protocol", "conns", "ours r/s", "nginx r/s",
                  "ours p50", "ngx p50", "ours p99", "ngx p99", "r/s ratio", "p50 ratio", "p99 ratio", "goal");
      bool all_met = true;
      for (std::size_t r = 0; r < std::size(kRows); ++r) {
        const auto& rounds = figures[r];
        if (rounds.empty()) continue;
        const auto rps = [](const Pair& p) { return ratio(p.ours.rps, p.nginx.rps); };
        const auto p50 = [](const Pair& p) { return ratio(p.ours.p50_ms, p.nginx.p50_ms); };
        const auto p99 = [](const Pair& p) { return ratio(p.ours.p99_ms, p.nginx.p99_ms); };
        bool answered = true;
        for (const auto& p : rounds) answered = answered && p.ours.succeeded == p.ours.requests;
        const bool met = answered && median(rounds, rps) >= 1.0 && median(rounds, p99) <= 1.5;
        all_met = all_met && met;
        const auto cell = [&](auto f) {
          char text[48];
          std::snprintf(text, sizeof text, "%.2f (%s)", median(rounds, f), range(rounds, f).c_str());
          return std::string(text);
        };
        std::printf("%-9s %5d %10.0f %10.0f %8.3f %8.3f %8.3f %8.3f %-17s %-17s %-17s %s\n", protocol_of(kRows[r]),
                    kRows[r].connections, median(rounds, [](const Pair& p) { return p.ours.rps; }),
                    median(rounds, [](const Pair& p) { return p.nginx.rps; }),
                    median(rounds, [](const Pair& p) { return p.ours.p50_ms; }),
                    median(rounds, [](const Pair& p) { return p.nginx.p50_ms; }),
                    median(rounds, [](const Pair& p) { return p.ours.p99_ms; }),
                    median(rounds, [](const Pair& p) { return p.nginx.p99_ms; }), cell(rps).c_str(), cell(p50).c_str(),
                    cell(p99).c_str(), met ? "met" : "NOT met");
      }
      std::printf("load average at end: %s\n", bench::load_average().c_str());
      std::printf("goal overall: %s\n", all_met ? "met" : "NOT met");
    }
  }
  server::stop_command(app::server_host(app));
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return 0;  // a benchmark reports; it does not fail the build
}
