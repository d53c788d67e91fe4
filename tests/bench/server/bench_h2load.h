// What the server benchmarks share: latency percentiles, one h2load run read back into figures,
// a paired device and fresh stock. Every run is bounded by its request count and a timeout.
#pragma once

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/auth/auth.h"
#include "support/fresh_stock.h"
#include "support/programs.h"
#include "support/shop_db.h"

namespace bench {

inline long micros_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

// The machine's load averages over 1, 5 and 15 minutes, as the kernel gives them.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The nearest-rank percentile of `micros` in milliseconds; 0 for no samples. Sorts its argument.
inline double percentile_ms(std::vector<long>& micros, int percent) {
  if (micros.empty()) return 0;
  std::sort(micros.begin(), micros.end());
  const std::size_t rank = (micros.size() * static_cast<std::size_t>(percent) + 99) / 100;
  return micros[std::clamp<std::size_t>(rank, 1, micros.size()) - 1] / 1000.0;
}

struct Figures {
  long requests = 0;
  long succeeded = 0;  // answered with status 200
  double rps = 0;
  double p50_ms = 0;
  double p99_ms = 0;
};

struct H2load {
  int requests = 0;
  int clients = 50;
  int threads = 2;
  bool h1 = false;
  std::vector<std::string> headers;  // "name: value"
  std::string url;
  std::filesystem::path log;  // h2load's per-request log: start, status, duration in microseconds
};

// Runs h2load as described and reads its summary and per-request log. Prints what h2load said
// when not every request got a 200, so a failing run explains itself.
inline Figures run_h2load(const H2load& run) {
  std::filesystem::remove(run.log);
  std::vector<std::string> args = {"h2load",
                                   "-n",
                                   std::to_string(run.requests),
                                   "-c",
                                   std::to_string(run.clients),
                                   "-t",
                                   std::to_string(run.threads),
                                   "--log-file=" + run.log.string()};
  if (run.h1) args.push_back("--h1");
  for (const auto& header : run.headers) {
    args.push_back("-H");
    args.push_back(header);
  }
  args.push_back(run.url);
  const auto result = test_support::run_program(std::move(args), std::chrono::seconds(120));
  Figures figures;
  figures.requests = run.requests;
  std::smatch m;
  if (std::regex_search(result.output, m, std::regex(R"(finished in [0-9.]+m?s, ([0-9.]+) req/s)"))) {
    figures.rps = std::stod(m[1]);
  }
  std::vector<long> micros;
  std::ifstream in(run.log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long start = 0, status = 0, duration = 0;
    if (!(fields >> start >> status >> duration)) continue;
    micros.push_back(duration);
    if (status == 200) ++figures.succeeded;
  }
  figures.p50_ms = percentile_ms(micros, 50);
  figures.p99_ms = percentile_ms(micros, 99);
  if (figures.succeeded != run.requests) std::fprintf(stderr, "h2load said:\n%s\n", result.output.c_str());
  return figures;
}

// A device paired the way the pairing route leaves it: a random token whose SHA-256 hex is stored.
inline std::string pair_device(test_support::ShopDb& shop) {
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("no random bytes for the token");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : raw) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0x0f]);
  }
  auto connection = shop.connection();
  connection->prepare("INSERT INTO paired_devices (name, token_hash, platform) VALUES ('Bench', ?1, 'bench')")
      .bind(1, server::auth::hash_token(token))
      .run();
  return token;
}

using test_support::stock_fresh_phones;

}  // namespace bench
