// What the server benchmarks share: latency percentiles, and one h2load run
// read back into figures. Every run is bounded by its request count and a timeout.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/programs.h"

namespace bench {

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
  std::vector<std::string> args = {"h2load", "-n", std::to_string(run.requests), "-c", std::to_string(run.clients),
                                   "-t", std::to_string(run.threads), "--log-file=" + run.log.string()};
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

}  // namespace bench
