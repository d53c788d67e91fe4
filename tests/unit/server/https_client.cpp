#include "server/https_client.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>

#include "server/tls/tls.h"

namespace server_test {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The body handed to curl piece by piece.
struct Upload {
  const std::string* text;
  std::size_t offset = 0;
};

std::size_t send_body(char* buffer, std::size_t size, std::size_t count, void* raw) {
  auto* upload = static_cast<Upload*>(raw);
  const auto n = std::min(size * count, upload->text->size() - upload->offset);
  std::copy_n(upload->text->data() + upload->offset, n, buffer);
  upload->offset += n;
  return n;
}

// The first port the kernel hands to outgoing connections (Linux's default when it cannot be read).
unsigned first_ephemeral_port() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned low = 0;
  unsigned high = 0;
  return range >> low >> high && low > 2048 ? low : 32768;
}

}  // namespace

std::uint16_t free_port() {
  // Below the range the kernel takes local ports of outgoing connections from: a port from that
  // range, free at the call, could become the local end of another test's client connection before
  // the server binds it. Picked at random, so test processes running side by side rarely try the
  // same one, and probed as the server binds (every address, the address reusable).
  static std::mt19937 random{std::random_device{}()};
  static std::mutex guard;
  std::lock_guard lock(guard);
  const unsigned top = first_ephemeral_port();
  std::uniform_int_distribution<unsigned> pick(top / 2, top - 1);
  asio::io_context io;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto port = static_cast<std::uint16_t>(pick(random));
    tcp::acceptor probe(io);
    boost::system::error_code ec;
    probe.open(tcp::v4(), ec);
    if (!ec) probe.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) probe.bind(tcp::endpoint(asio::ip::address_v4::any(), port), ec);
    if (!ec) return port;
  }
  throw std::runtime_error("no free port below the ephemeral range");
}

HttpsClient::HttpsClient(std::uint16_t port) : port_(port) {
  // curl's global set-up is not thread-safe; done once before any thread makes a handle.
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  curl_ = curl_easy_init();
  if (curl_ == nullptr) throw std::runtime_error("curl_easy_init failed");
}

HttpsClient::~HttpsClient() { curl_easy_cleanup(curl_); }

Fetched HttpsClient::fetch(const std::string& path, const FetchOptions& options) {
  // A reset clears the options of the last request but keeps its connection for reuse.
  curl_easy_reset(curl_);
  Fetched result;
  const std::string url = "https://" + options.host + ":" + std::to_string(port_) + path;
  const std::string from = "host!" + options.from;
  if (!options.from.empty()) curl_easy_setopt(curl_, CURLOPT_INTERFACE, from.c_str());
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 0L);  // self-signed: the fingerprint is checked instead
  curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(curl_, CURLOPT_CERTINFO, 1L);
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl_, CURLOPT_HTTP_VERSION, options.http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
  if (options.no_alpn) curl_easy_setopt(curl_, CURLOPT_SSL_ENABLE_ALPN, 0L);
  if (options.max_tls != 0) curl_easy_setopt(curl_, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1 | options.max_tls);
  curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, options.method.c_str());
  if (options.method == "HEAD") curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
  curl_slist* headers = nullptr;
  for (const auto& h : options.headers) headers = curl_slist_append(headers, h.c_str());
  if (options.chunked) headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
  Upload upload{options.body ? &*options.body : nullptr};
  if (options.body) {
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
    if (!options.chunked) {
      curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(options.body->size()));
    }
    curl_easy_setopt(curl_, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, send_body);
  }
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, collect);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &result.headers);
  result.code = curl_easy_perform(curl_);
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_getinfo(curl_, CURLINFO_HTTP_VERSION, &result.version);
  const char* content_type = nullptr;
  if (curl_easy_getinfo(curl_, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type != nullptr) {
    result.content_type = content_type;
  }
  curl_certinfo* certs = nullptr;
  if (curl_easy_getinfo(curl_, CURLINFO_CERTINFO, &certs) == CURLE_OK && certs != nullptr && certs->num_of_certs > 0) {
    for (auto* item = certs->certinfo[0]; item != nullptr; item = item->next) {
      std::string_view line(item->data);
      if (line.starts_with("Cert:")) {
        auto der = server::tls::first_cert_der(line.substr(5));
        if (der) result.fingerprint = server::tls::fingerprint_of(*der);
      }
    }
  }
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return result;
}

Fetched fetch(std::uint16_t port, const std::string& path, const FetchOptions& options) {
  return HttpsClient(port).fetch(path, options);
}

std::string bearer(std::string_view token) { return "Authorization: Bearer " + std::string(token); }

}  // namespace server_test
