/*
 * Serves canned answers over TLS on a loopback port, so that tests can drive a real HTTPS client.
 * The constructor makes a key and a certificate, writes the certificate out as the CA file, binds
 * a port the kernel picks and starts one thread, which serves one connection at a time. That
 * thread and the test's share the answers and hit counts under mutex_. The destructor stops and
 * joins the thread before it releases the listener and the context.
 */
#include "updater/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace updater_test {

namespace {

[[noreturn]] void die(const std::string& what) { throw std::runtime_error("test server: " + what); }

// The certificate is passed as issuer and subject alike because it signs itself. The value "hash"
// is worked out from the public key, so the key must be set before that call. X509_add_ext stores
// a copy, which is why the extension is freed here.
void add_extension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) die("extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A self-signed P-256 certificate for 127.0.0.1 and localhost, valid for a day.
SSL_CTX* make_context(const std::filesystem::path& pem_out) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) die("key");
  X509* certificate = X509_new();
  // Versions count from zero, so 2 means X.509 v3, the first that may carry extensions.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("updater test"), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  add_extension(certificate, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(certificate, NID_subject_key_identifier, "hash");
  add_extension(certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  // Signing comes last, since a later change to a signed field would make the signature wrong.
  if (X509_sign(certificate, key, EVP_sha256()) == 0) die("sign");

  FILE* file = std::fopen(pem_out.c_str(), "w");
  if (!file) die("ca file");
  PEM_write_X509(file, certificate);
  std::fclose(file);

  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context || SSL_CTX_use_certificate(context, certificate) != 1 || SSL_CTX_use_PrivateKey(context, key) != 1) {
    die("context");
  }
  X509_free(certificate);
  EVP_PKEY_free(key);
  return context;
}

// An empty string returns true without a call to SSL_write, so an empty body is no error.
bool write_all(SSL* ssl, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    int n = SSL_write(ssl, data.data() + sent, static_cast<int>(data.size() - sent));
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

HttpsServer::HttpsServer() {
  // A client that hangs up on a long answer (the size limit's tests do) must not end the test
  // process with SIGPIPE when the server writes on.
  signal(SIGPIPE, SIG_IGN);
  std::string pattern = (std::filesystem::temp_directory_path() / "kivo-https-XXXXXX").string();
  if (!mkdtemp(pattern.data())) die("temp folder");
  dir_ = pattern;
  ca_file_ = dir_ / "ca.pem";
  context_ = make_context(ca_file_);

  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in address is zero, so bind picks a free one and getsockname writes it back for
  // port_.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    die("listen");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because serve() uses the listener and the context from then on.
  thread_ = std::thread([this] { serve(); });
}

HttpsServer::~HttpsServer() {
  stopping_ = true;
  thread_.join();
  close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string HttpsServer::url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

void HttpsServer::answer(const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answer);
}

int HttpsServer::hits(const std::string& path) {
  std::lock_guard lock(mutex_);
  return hits_[path];
}

void HttpsServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 20 ms limit lets the loop look at stopping_ again even when no client comes.
    if (poll(&waiting, 1, 20) <= 0) continue;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // A client that connects and stays silent would otherwise hold up this one thread, and the
    // destructor's join with it.
    timeval timeout{5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    serve_one(client);
    close(client);
  }
}

void HttpsServer::serve_one(int client) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  SSL_set_fd(ssl, client);
  if (SSL_accept(ssl) != 1) {  // a client that refused our certificate, for one
    SSL_free(ssl);
    return;
  }
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  std::istringstream line(request.substr(0, request.find("\r\n")));
  std::string method, path;
  // The method is read only to get at the path, so a GET and a HEAD get the same answer.
  line >> method >> path;

  Answer answer{404, "not found"};
  {
    // The answer is copied under the lock and sent after its release, so a slow client does not
    // block answer() or hits().
    std::lock_guard lock(mutex_);
    ++hits_[path];
    if (auto it = answers_.find(path); it != answers_.end()) answer = it->second;
  }
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_of(answer.status) +
                     "\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n";
  bool ok = true;
  if (answer.send_length) {
    ok = write_all(ssl, head + "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n") &&
         write_all(ssl, answer.body);
  } else {
    ok = write_all(ssl, head + "Transfer-Encoding: chunked\r\n\r\n");
    // With 40000 bytes and the default 16384 the sizes sent are 4000, 4000 and 1c40 in hex.
    // chunk_size must be above zero, or the position never advances. An empty body skips the loop
    // and sends only the closing zero chunk.
    for (std::size_t at = 0; ok && at < answer.body.size(); at += answer.chunk_size) {
      std::string piece = answer.body.substr(at, answer.chunk_size);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      ok = write_all(ssl, size + piece + "\r\n");
    }
    ok = ok && write_all(ssl, "0\r\n\r\n");
  }
  // SSL_shutdown must not follow a fatal write error, so after a failed write the connection is
  // dropped without a closing notice.
  if (ok) SSL_shutdown(ssl);
  SSL_free(ssl);
}

std::string closed_port_url(const std::string& path) {
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);  // bound but never listening: connecting is refused
  return "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + path;
}

}  // namespace updater_test
