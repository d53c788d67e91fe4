// A small HTTPS server on 127.0.0.1 for the updater's tests: a certificate of its own, made when
// the server starts (trusted through the CA file it writes), and answers set per path.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace updater_test {

struct Answer {
  int status = 200;
  std::string body;
  // Without a length the body goes out in chunks (Transfer-Encoding: chunked), as servers that
  // stream a file do.
  bool send_length = true;
  std::size_t chunk_size = 16 * 1024;
};

class HttpsServer {
 public:
  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // "https://127.0.0.1:<port><path>"
  std::string url(const std::string& path) const;
  // The PEM file of the server's certificate, to trust as a CA.
  std::string ca_file() const { return ca_file_.string(); }

  void answer(const std::string& path, Answer answer);
  // How many requests asked for `path`.
  int hits(const std::string& path);

 private:
  void serve();
  void serve_one(int client);

  std::filesystem::path dir_;
  std::filesystem::path ca_file_;
  void* context_ = nullptr;  // SSL_CTX
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> hits_;
  std::thread thread_;
};

// A loopback address where nothing listens.
std::string closed_port_url(const std::string& path);

}  // namespace updater_test
