// GET /api/v1/info on our server against nginx serving the same bytes over TLS, both on loopback,
// measured by h2load over HTTP/2 and HTTP/1.1 with 50 connections. Prints requests per second and
// the 99th-percentile latency side by side. Every request goes to 127.0.0.1; the run is bounded by
// a fixed request count.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_h2load.h"
#include "server/https_client.h"
#include "paths/paths.h"
#include "server/server.h"
#include "shell/plugins/sql/sql.h"

namespace {

// Starts our server and an nginx on free loopback ports, loads each with the same h2load settings
// over both protocols, and prints the figures with a verdict. Our server has to come up first,
// because nginx is configured with the certificate from certs_dir and serves the body fetched from
// ours. Missing the goal is only printed; the exit code is 1 only when our server does not start.
constexpr int kRequests = 50000;
constexpr int kClients = 50;

// Returns what the command wrote to standard output. The exit status is dropped, so a failed
// command shows only as missing text, which is why main tests for an empty body.
std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
  }
  return output;
}

bench::Figures h2load(std::uint16_t port, bool h1, const std::filesystem::path& log) {
  return bench::run_h2load({.requests = kRequests,
                            .clients = kClients,
                            .h1 = h1,
                            .url = "https://127.0.0.1:" + std::to_string(port) + "/api/v1/info",
                            .log = log});
}

}  // namespace

int main() {
  // The process id keeps simultaneous runs apart. HOME is pointed here before the app is created,
  // so paths taken from it fall inside this directory.
  const auto home = std::filesystem::temp_directory_path() / ("kivo-server-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);

  shell::App app;
  app.manage(std::make_shared<shell::sql::Registry>());
  app.manage(server::ServerManager::create());
  // The factory hands back a null advertiser, so the benchmark is not announced over mDNS; it must
  // be set before the server starts.
  server::set_advertiser_factory([] { return std::unique_ptr<server::net::MdnsAdvertiser>(); });
  const auto ours = server_test::free_port();
  if (auto started = server::start_command(app, ours); !started) {
    std::fprintf(stderr, "server did not start: %s\n", started.error().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string body = run("curl -sk https://127.0.0.1:" + std::to_string(ours) + "/api/v1/info");

  // nginx: the same certificate and the same body bytes, from a file so nothing is re-encoded.
  const auto nginx_dir = home / "nginx";
  // The directories mirror the URL, since nginx appends the request path to its root.
  std::filesystem::create_directories(nginx_dir / "html" / "api" / "v1");
  std::ofstream(nginx_dir / "html" / "api" / "v1" / "info", std::ios::binary) << body;
  const auto theirs = server_test::free_port();
  const auto certs = paths::certs_dir();
  // With daemon off, nginx stays in the forked process, so the pid from fork is the master that is
  // later signalled and waited for. The temporary stream closes at the end of the statement, so
  // the file is complete before nginx reads it.
  std::ofstream(nginx_dir / "nginx.conf")
      << "daemon off;\nmaster_process on;\nworker_processes " << std::thread::hardware_concurrency()
      << ";\npid " << (nginx_dir / "nginx.pid").string() << ";\nerror_log " << (nginx_dir / "error.log").string()
      << ";\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
      << "  client_body_temp_path " << nginx_dir.string() << "/body;\n  proxy_temp_path " << nginx_dir.string()
      << "/proxy;\n  fastcgi_temp_path " << nginx_dir.string() << "/fcgi;\n  uwsgi_temp_path " << nginx_dir.string()
      << "/uwsgi;\n  scgi_temp_path " << nginx_dir.string() << "/scgi;\n"
      << "  server {\n    listen 127.0.0.1:" << theirs << " ssl http2;\n"
      << "    ssl_certificate \"" << (certs / "server.crt").string() << "\";\n    ssl_certificate_key \""
      << (certs / "server.key").string() << "\";\n    ssl_protocols TLSv1.2 TLSv1.3;\n"
      << "    root " << (nginx_dir / "html").string() << ";\n"
      << "    location = /api/v1/info { default_type application/json; }\n  }\n}\n";
  const pid_t nginx = ::fork();
  if (nginx == 0) {
    ::execlp("nginx", "nginx", "-c", (nginx_dir / "nginx.conf").c_str(), "-p", nginx_dir.c_str(), nullptr);
    // Reached only if execlp fails. _Exit skips the exit handlers and stdio buffers copied from
    // the parent.
    std::_Exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string nginx_body = run("curl -sk https://127.0.0.1:" + std::to_string(theirs) + "/api/v1/info");

  // The run goes on after this message, and the comparison below then prints NO.
  if (nginx_body.empty()) {
    std::ifstream errors(nginx_dir / "error.log");
    std::stringstream text;
    text << errors.rdbuf();
    std::fprintf(stderr, "nginx did not answer; its error log:\n%s\n", text.str().c_str());
  }
  std::printf("server benchmark: GET /api/v1/info, %d requests, %d connections, loopback\n", kRequests, kClients);
  // Two empty bodies would compare equal, hence the extra check.
  std::printf("same bytes from both: %s (%zu bytes)\n", body == nginx_body && !body.empty() ? "yes" : "NO", body.size());
  std::printf("%-10s %-8s %14s %10s %12s\n", "protocol", "server", "requests/s", "p99 ms", "succeeded");
  bool goal = true;
  for (bool h1 : {false, true}) {
    // The servers are measured one after the other, so their loads do not compete for the
    // processor.
    const auto a = h2load(ours, h1, home / "ours.log");
    const auto b = h2load(theirs, h1, home / "nginx.log");
    const char* protocol = h1 ? "HTTP/1.1" : "HTTP/2";
    std::printf("%-10s %-8s %14.0f %10.2f %12ld\n", protocol, "ours", a.rps, a.p99_ms, a.succeeded);
    std::printf("%-10s %-8s %14.0f %10.2f %12ld\n", protocol, "nginx", b.rps, b.p99_ms, b.succeeded);
    // If nginx reaches 40000 requests/s, ours needs at least 20000, with a p99 of at most 10 ms
    // and all 50000 requests succeeding.
    const bool met = a.rps >= b.rps / 2 && a.p99_ms <= 10.0 && a.succeeded == kRequests;
    std::printf("%-10s goal (>= half of nginx's requests/s, p99 <= 10 ms): %s\n", protocol, met ? "met" : "NOT met");
    goal = goal && met;
  }
  ::kill(nginx, SIGQUIT);
  ::waitpid(nginx, nullptr, 0);
  // Both servers are stopped before the directory holding their files is removed.
  server::stop_command(app);
  // The error_code overload keeps a failed removal from throwing before the verdict is printed.
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  std::printf("goal overall: %s\n", goal ? "met" : "NOT met");
  return 0;  // a benchmark reports; it does not fail the build
}
