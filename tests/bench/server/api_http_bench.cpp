// The JSON API over the real server on a shop of 100 000 phones: GET /api/v1/phones (tab all) and
// GET /api/v1/dashboard by h2load, and POST /api/v1/sales of a fresh phone per request by 50
// libcurl clients of our own, all over HTTP/2 with 50 connections and a paired device's token; then
// the dashboard again while eight such clients sell.
// Beside them, the same work in process without HTTP (the statements alone, the routes' handlers
// that also write the reply's text, and the sale loop that gives the database's commit rate), so
// the figures show what the server adds. Every request goes
// to 127.0.0.1; every run is bounded by a fixed request count. Each measurement runs twice.
#include <curl/curl.h>
#include <sys/resource.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/server_host.h"
#include "bench_h2load.h"
#include "server/api/endpoints.h"
#include "server/api/handlers.h"
#include "server/api/statements.h"
#include "server/auth/auth.h"
#include "server/https_client.h"
#include "server/server.h"
#include "support/shop_db.h"

namespace {

constexpr std::int64_t kShopPhones = 100000;
constexpr int kClients = 50;
constexpr int kRounds = 2;
constexpr int kPhonesRequests = 4000;
constexpr int kPingRequests = 20000;
constexpr int kDashboardRequests = 1000;  // within h2load's two minutes on a loaded machine
constexpr int kSales = 2000;              // per round, one fresh phone each
constexpr int kBusySales = 4000;          // per round, beside the dashboard's requests
constexpr int kBusySellers = 8;           // connections they are sold over
constexpr int kInProcessSales = 1000;     // per round and form
constexpr int kSaleThreads = 8;           // as many as the server has workers
constexpr int kInProcessReads = 100;      // per statement and round
constexpr std::int64_t kSalePrice = 1500000;

using Clock = std::chrono::steady_clock;

using bench::load_average;
using bench::micros_since;

// CPU time of this process (the server's workers, and the sale clients while they run).
double cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Runs `measure` and prints its row with the CPU milliseconds this process spent per request.
template <class Measure>
bench::Figures row(const std::string& route, int round, Measure&& measure) {
  const double cpu_before = cpu_ms();
  const bench::Figures f = measure();
  const double cpu = f.requests > 0 ? (cpu_ms() - cpu_before) / f.requests : 0;
  std::printf("%-34s %5d %9ld %10ld %12.0f %9.2f %9.2f %9.2f\n", route.c_str(), round, f.requests, f.succeeded, f.rps,
              f.p50_ms, f.p99_ms, cpu);
  std::fflush(stdout);
  return f;
}

trade::SaleArgs cash_sale(std::int64_t phone_id) {
  return {.phone_id = phone_id,
          .price = kSalePrice,
          .amount_paid = kSalePrice,
          .payment_method = "cash",
          .payment_label = "Nakit"};
}

std::string sale_body(std::int64_t phone_id) {
  return R"({"phoneId":)" + std::to_string(phone_id) + R"(,"price":)" + std::to_string(kSalePrice) + R"(,"amountPaid":)" +
         std::to_string(kSalePrice) + R"(,"paymentMethod":"cash","paymentLabel":"Nakit"})";
}

// One client of the sale run: its own connection over HTTP/2, opened before the clock starts.
class SaleClient {
 public:
  SaleClient(std::uint16_t port, const std::string& token) : client_(port), auth_(server_test::bearer(token)) {}

  // GET /ping: opens the connection; true when it answered 200 over HTTP/2.
  bool connect() {
    const auto reply = client_.fetch("/api/v1/ping", {.http2 = true, .headers = {auth_}});
    return reply.status == 200 && reply.version == CURL_HTTP_VERSION_2_0;
  }

  // POST /sales for `phone_id`; the status, or 0 when the transfer failed.
  long sell(std::int64_t phone_id) {
    const auto reply = client_.fetch("/api/v1/sales", {.http2 = true,
                                                       .method = "POST",
                                                       .headers = {auth_, "Content-Type: application/json"},
                                                       .body = sale_body(phone_id)});
    return reply.code == CURLE_OK ? reply.status : 0;
  }

 private:
  server_test::HttpsClient client_;
  std::string auth_;
};

// Every phone of `phones` sold once over HTTP/2, spread over kClients connections; the figures
// count the 200s and the sales rows are checked by the caller.
bench::Figures sell_over_http(std::uint16_t port, const std::string& token, const std::vector<std::int64_t>& phones,
                              int client_count = kClients) {
  std::vector<std::unique_ptr<SaleClient>> clients;
  std::atomic<int> connected = 0;
  for (int i = 0; i < client_count; ++i) clients.push_back(std::make_unique<SaleClient>(port, token));
  std::vector<std::vector<long>> micros(client_count);
  std::vector<long> succeeded(client_count, 0);
  std::barrier start(client_count + 1);
  std::vector<std::thread> threads;
  for (int c = 0; c < client_count; ++c) {
    threads.emplace_back([&, c] {
      if (clients[c]->connect()) ++connected;
      start.arrive_and_wait();
      for (std::size_t i = c; i < phones.size(); i += static_cast<std::size_t>(client_count)) {
        const auto began = Clock::now();
        const long status = clients[c]->sell(phones[i]);
        micros[c].push_back(micros_since(began));
        if (status == 200) ++succeeded[c];
      }
    });
  }
  start.arrive_and_wait();
  const auto began = Clock::now();
  for (auto& t : threads) t.join();
  const double seconds = micros_since(began) / 1e6;
  if (connected != client_count) {
    std::fprintf(stderr, "only %d of %d clients connected over HTTP/2\n", connected.load(), client_count);
  }

  bench::Figures figures;
  std::vector<long> all;
  for (int c = 0; c < client_count; ++c) {
    all.insert(all.end(), micros[c].begin(), micros[c].end());
    figures.succeeded += succeeded[c];
  }
  figures.requests = static_cast<long>(phones.size());
  figures.rps = phones.size() / seconds;
  figures.p50_ms = bench::percentile_ms(all, 50);
  figures.p99_ms = bench::percentile_ms(all, 99);
  return figures;
}

// Each phone sold exactly once, at its price, and marked sold; an audit row for each.
bool sales_recorded(test_support::ShopDb& shop, const std::vector<std::int64_t>& phones) {
  const auto range = " BETWEEN " + std::to_string(phones.front()) + " AND " + std::to_string(phones.back());
  const auto sales =
      shop.scalar("SELECT COUNT(*) FROM sales WHERE deleted_at IS NULL AND price = " + std::to_string(kSalePrice) +
                  " AND phone_id" + range);
  const auto distinct = shop.scalar("SELECT COUNT(DISTINCT phone_id) FROM sales WHERE phone_id" + range);
  const auto sold = shop.scalar("SELECT COUNT(*) FROM phones WHERE status = 'sold' AND id" + range);
  const auto audited = shop.scalar(
      "SELECT COUNT(*) FROM vuredo_audit WHERE action = 'sale' AND entity_id IN "
      "(SELECT id FROM sales WHERE phone_id" +
      range + ")");
  const auto n = static_cast<std::int64_t>(phones.size());
  std::printf("  check: %lld sales rows (%lld phones), %lld phones sold, %lld audit rows, of %lld\n",
              static_cast<long long>(sales), static_cast<long long>(distinct), static_cast<long long>(sold),
              static_cast<long long>(audited), static_cast<long long>(n));
  return sales == n && distinct == n && sold == n && audited == n;
}

bool succeeded(const server::api::Answer& answer) { return std::holds_alternative<server::api::Json>(answer); }
bool succeeded(const server::http::Response& response) { return response.status == 200; }

// A route's handler with the request it would get, answering the response it would send: the
// route's whole work in process (the statement, the reply's text), without the frame around it.
server::http::Response route(const server::api::ApiState& state, server::api::Handler handler, server::api::Query query) {
  server::http::Request http;
  http.method = "GET";
  const server::api::ApiRequest request{.http = http, .query = std::move(query), .device = server::api::Device{1, "Bench"}};
  return handler(state, request).to_response();
}

// The route's work in process, one call after another: no HTTP, no TLS, no other client.
template <class Work>
bench::Figures in_process(int calls, Work&& work) {
  std::vector<long> micros;
  bench::Figures figures;
  figures.requests = calls;
  const auto began = Clock::now();
  for (int i = 0; i < calls; ++i) {
    const auto one = Clock::now();
    const auto answer = work(i);
    micros.push_back(micros_since(one));
    if (succeeded(answer)) ++figures.succeeded;
  }
  figures.rps = calls / (micros_since(began) / 1e6);
  figures.p50_ms = bench::percentile_ms(micros, 50);
  figures.p99_ms = bench::percentile_ms(micros, 99);
  return figures;
}

// The same sale from kSaleThreads threads at once, each on its own share of `phones`: the commit
// rate when writers meet at SQLite's lock, without HTTP in between.
bench::Figures sell_in_parallel(const db::PoolHandle& pool, const server::api::Caller& caller,
                                const std::vector<std::int64_t>& phones) {
  std::vector<std::vector<long>> micros(kSaleThreads);
  std::atomic<long> succeeded = 0;
  const auto began = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kSaleThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = t; i < phones.size(); i += kSaleThreads) {
        const auto one = Clock::now();
        const auto answer = server::api::create_sale(pool, caller, cash_sale(phones[i]));
        micros[t].push_back(micros_since(one));
        if (std::holds_alternative<server::api::Json>(answer)) ++succeeded;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  bench::Figures figures;
  figures.requests = static_cast<long>(phones.size());
  figures.succeeded = succeeded;
  figures.rps = phones.size() / (micros_since(began) / 1e6);
  std::vector<long> all;
  for (const auto& m : micros) all.insert(all.end(), m.begin(), m.end());
  figures.p50_ms = bench::percentile_ms(all, 50);
  figures.p99_ms = bench::percentile_ms(all, 99);
  return figures;
}

void print_plan(test_support::ShopDb& shop, std::string_view name) {
  std::printf("EXPLAIN QUERY PLAN %s.sql\n", std::string(name).c_str());
  auto connection = shop.connection();
  auto plan = connection->prepare("EXPLAIN QUERY PLAN " + std::string(server::api::statement(name)));
  while (plan.step()) {
    std::printf("  %3lld %3lld  %s\n", static_cast<long long>(plan.column_int64(0)),
                static_cast<long long>(plan.column_int64(1)), plan.column_text(3).c_str());
  }
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::printf("API benchmark over HTTP/2, %d connections, loopback; load average at start: %s\n", kClients,
              load_average().c_str());
  test_support::ShopDb shop;
  const auto made = Clock::now();
  shop.add_trading_history(kShopPhones);
  std::printf("shop: %lld phones (%lld in stock, %lld sold), %lld purchases, %lld sales, %lld till rows; made in %.1f s\n",
              static_cast<long long>(shop.count("phones")),
              static_cast<long long>(shop.scalar("SELECT COUNT(*) FROM phones WHERE status = 'in_stock'")),
              static_cast<long long>(shop.scalar("SELECT COUNT(*) FROM phones WHERE status = 'sold'")),
              static_cast<long long>(shop.count("acquisitions")), static_cast<long long>(shop.count("sales")),
              static_cast<long long>(shop.count("till_entries")), micros_since(made) / 1e6);
  std::printf("database: %s, journal %s, synchronous %lld\n", shop.db_file().c_str(),
              shop.text("PRAGMA journal_mode").value_or("?").c_str(),
              static_cast<long long>(shop.scalar("PRAGMA synchronous")));
  print_plan(shop, "api-phones");
  print_plan(shop, "dashboard-kpis");

  const auto token = bench::pair_device(shop);
  shell::App app;
  app.manage(std::shared_ptr<db::PoolRegistry>(&shop.registry(), [](db::PoolRegistry*) {}));
  app.manage(server::ServerManager::create());
  server::set_advertiser_factory([] { return std::unique_ptr<server::net::MdnsAdvertiser>(); });
  const auto port = server_test::free_port();
  if (auto started = server::start_command(app::server_host(app), port); !started) {
    std::fprintf(stderr, "server did not start: %s\n", started.error().c_str());
    return 1;
  }
  const auto url = "https://127.0.0.1:" + std::to_string(port) + "/api/v1/";
  const auto log = shop.home() / "h2load.log";
  const std::vector<std::string> auth = {"authorization: Bearer " + token};
  auto pool = shop.pool();
  const server::api::Caller caller{1, "Bench", "127.0.0.1"};
  const server::api::ApiState api_state{.pools = app.state<db::PoolRegistry>()};

  std::printf("\n%-34s %5s %9s %10s %12s %9s %9s %9s\n", "route", "round", "requests", "succeeded", "requests/s", "p50 ms",
              "p99 ms", "cpu ms/req");
  const auto h2load = [&](int requests, const std::string& path) {
    return [&, requests, path] {
      return bench::run_h2load({.requests = requests, .clients = kClients, .headers = auth, .url = url + path, .log = log});
    };
  };
  bool all_ok = true;
  for (int round = 1; round <= kRounds; ++round) {
    // The guard and the frame alone: what every authenticated route pays before its own work.
    const auto ping = row("GET /api/v1/ping", round, h2load(kPingRequests, "ping"));
    const auto phones = row("GET /api/v1/phones?tab=all", round, h2load(kPhonesRequests, "phones?tab=all"));
    const auto dash = row("GET /api/v1/dashboard", round, h2load(kDashboardRequests, "dashboard"));
    const auto fresh = bench::stock_fresh_phones(shop, kSales);
    const auto sales =
        row("POST /api/v1/sales (clients in process)", round, [&] { return sell_over_http(port, token, fresh); });
    bool recorded = sales_recorded(shop, fresh);

    // The dashboard while the shop is written to: every sale turns the database's contents, so
    // answers are shared only with evaluations that see it. Timed from the first sale on. The
    // sellers are few, since the server takes at most 64 connections from one address.
    const auto busy = bench::stock_fresh_phones(shop, kBusySales);
    bench::Figures busy_sales;
    std::thread seller([&] { busy_sales = sell_over_http(port, token, busy, kBusySellers); });
    const auto sold_any = "SELECT COUNT(*) FROM phones WHERE status = 'sold' AND id BETWEEN " +
                          std::to_string(busy.front()) + " AND " + std::to_string(busy.back());
    while (shop.scalar(sold_any) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto dash_busy = row("GET /api/v1/dashboard, sales at once", round, h2load(kDashboardRequests, "dashboard"));
    const auto still_selling = shop.scalar(sold_any) < static_cast<std::int64_t>(busy.size());
    seller.join();
    std::printf("%-34s %5d %9ld %10ld %12.0f %9.2f %9.2f %9s\n", "  the sales beside it", round, busy_sales.requests,
                busy_sales.succeeded, busy_sales.rps, busy_sales.p50_ms, busy_sales.p99_ms, "-");
    if (!still_selling) std::printf("  (the sales ended before the dashboard's last request)\n");
    recorded = sales_recorded(shop, busy) && recorded;

    const server::api::Query all_tab = {{"tab", "all"}};
    row("  in process: list_phones", round,
        [&] { return in_process(kInProcessReads, [&](int) { return server::api::list_phones(pool, all_tab); }); });
    row("  in process: list_phones + text", round, [&] {
      return in_process(kInProcessReads, [&](int) {
        auto answer = server::api::list_phones(pool, all_tab);
        if (const auto* json = std::get_if<server::api::Json>(&answer)) server::api::json_response(*json);
        return answer;
      });
    });
    row("  in process: GET /phones?tab=all route", round, [&] {
      return in_process(kInProcessReads, [&](int) { return route(api_state, server::api::list_phones, all_tab); });
    });
    row("  in process: dashboard", round,
        [&] { return in_process(kInProcessReads, [&](int) { return server::api::dashboard(pool); }); });
    row("  in process: GET /dashboard route", round,
        [&] { return in_process(kInProcessReads, [&](int) { return route(api_state, server::api::dashboard, {}); }); });
    const auto loop_phones = bench::stock_fresh_phones(shop, kInProcessSales);
    row("  in process: create_sale loop", round, [&] {
      return in_process(kInProcessSales,
                        [&](int i) { return server::api::create_sale(pool, caller, cash_sale(loop_phones[i])); });
    });
    const auto parallel_phones = bench::stock_fresh_phones(shop, kInProcessSales);
    row("  in process: create_sale, 8 threads", round, [&] { return sell_in_parallel(pool, caller, parallel_phones); });
    all_ok = all_ok && recorded && ping.succeeded == ping.requests && phones.succeeded == phones.requests &&
             dash.succeeded == dash.requests && sales.succeeded == sales.requests &&
             dash_busy.succeeded == dash_busy.requests && busy_sales.succeeded == busy_sales.requests;
  }
  std::printf("\nload average at end: %s\n", load_average().c_str());
  std::printf("every request succeeded and every sale is recorded once: %s\n", all_ok ? "yes" : "NO");
  server::stop_command(app::server_host(app));
  curl_global_cleanup();
  return 0;  // a benchmark reports; it does not fail the build
}
