// A libcurl client of the real server on loopback, over HTTP/1.1 or HTTP/2, and a free port to
// start that server on. Certificates are not verified by curl: the tests compare fingerprints.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server_test {

// A port nothing is bound to at the moment of the call, below the range of ports the kernel gives
// outgoing connections, so no client socket of a test running beside it takes it before its server.
std::uint16_t free_port();

struct Fetched {
  long status = 0;
  long version = 0;  // CURL_HTTP_VERSION_*
  std::string body;
  std::string headers;
  std::string content_type;  // "" when the reply had none
  std::string fingerprint;   // of the certificate the server showed
  CURLcode code = CURLE_OK;
};

struct FetchOptions {
  bool http2 = false;
  bool no_alpn = false;
  long max_tls = 0;  // CURL_SSLVERSION_MAX_* or 0
  std::string method = "GET";
  std::vector<std::string> headers;  // whole header lines, "Name: value"
  std::optional<std::string> body;
  bool chunked = false;
  std::string from;  // the local address to send from, or "" for any
  std::string host = "127.0.0.1";
};

// One client: the requests of one object go over the same connection while the server keeps it
// open, so several clients can connect first and then all ask at the same moment. Not for use by
// two threads at once.
class HttpsClient {
 public:
  explicit HttpsClient(std::uint16_t port);
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  Fetched fetch(const std::string& path, const FetchOptions& options = {});

 private:
  std::uint16_t port_;
  CURL* curl_;
};

// One request on a connection of its own.
Fetched fetch(std::uint16_t port, const std::string& path, const FetchOptions& options = {});

// The header line of a bearer token.
std::string bearer(std::string_view token);

}  // namespace server_test
