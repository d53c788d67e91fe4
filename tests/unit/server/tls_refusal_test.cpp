// Which TLS the real server refuses. The client lowers its own guard (security level 0, exactly
// one protocol version, exactly the suites of the case) and proves it with a permissive server of
// the test's own, on the same kind of key: whatever our server then refuses, it refused itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "server/h2_client.h"
#include "server/real_server_fixture.h"
#include "server/tls/tls.h"
#include "server/tls_client.h"

namespace server_test {
namespace {

using Ctx = std::unique_ptr<SSL_CTX, SslContextFree>;

// What a client offers: one protocol version and, below TLS 1.3, one cipher list.
struct Offer {
  int version;
  std::string ciphers;  // OpenSSL cipher list for TLS 1.2 and lower; ignored for TLS 1.3
};

// The suite the handshake agreed on, or "" when it failed.
std::string handshake(std::uint16_t port, const Offer& offer) {
  const auto ctx = client_context({.min_version = offer.version,
                                   .max_version = offer.version,
                                   .ciphers = offer.version < TLS1_3_VERSION ? offer.ciphers + ":@SECLEVEL=0" : "",
                                   .lowest_security_level = true});
  if (!ctx) return "";
  const int fd = connect_loopback(port);
  if (fd < 0) return "";
  std::string agreed;
  if (const auto ssl = client_handshake(ctx.get(), fd); ssl && SSL_version(ssl.get()) == offer.version) {
    agreed = SSL_get_cipher_name(ssl.get());
  }
  ::close(fd);
  return agreed;
}

// Takes TLS 1.0 to 1.3 with any suite, one handshake at a time, on a certificate made the way ours
// is.
class PermissiveServer {
 public:
  PermissiveServer() : ctx_(SSL_CTX_new(TLS_server_method())) {
    auto material = server::tls::generate_material({"localhost"});
    if (!material) throw std::runtime_error(material.error());
    SSL_CTX_set_security_level(ctx_.get(), 0);
    SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx_.get(), TLS1_3_VERSION);
    SSL_CTX_set_cipher_list(ctx_.get(), "ALL:@SECLEVEL=0");
    BIO* cert = BIO_new_mem_buf(material->cert_pem.data(), static_cast<int>(material->cert_pem.size()));
    BIO* key = BIO_new_mem_buf(material->key_pem.data(), static_cast<int>(material->key_pem.size()));
    X509* x509 = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
    SSL_CTX_use_certificate(ctx_.get(), x509);
    SSL_CTX_use_PrivateKey(ctx_.get(), pkey);
    X509_free(x509);
    EVP_PKEY_free(pkey);
    BIO_free(cert);
    BIO_free(key);

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~PermissiveServer() { ::close(listener_); }

  // The client's handshake with this server.
  std::string handshake_with(const Offer& offer) {
    std::thread serve([this] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      SSL* ssl = SSL_new(ctx_.get());
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) SSL_shutdown(ssl);
      SSL_free(ssl);
      ::close(fd);
    });
    auto agreed = handshake(port_, offer);
    serve.join();
    return agreed;
  }

 private:
  Ctx ctx_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(RealServerTest, OnlyTlsTwelveAndLaterWithAeadSuitesAreTaken) {
  start();
  PermissiveServer permissive;
  struct Case {
    std::string name;
    Offer offer;
    bool ours_takes;
  };
  const std::vector<Case> cases = {
      {"TLS 1.0", {TLS1_VERSION, "ECDHE-ECDSA-AES128-SHA"}, false},
      {"TLS 1.1", {TLS1_1_VERSION, "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA"}, false},
      {"TLS 1.2, CBC with SHA-1", {TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA"}, false},
      {"TLS 1.2, CBC with SHA-256", {TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA384"}, false},
      {"TLS 1.2, AES-GCM", {TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256"}, true},
      {"TLS 1.2, ChaCha20-Poly1305", {TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305"}, true},
      {"TLS 1.3", {TLS1_3_VERSION, ""}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto elsewhere = permissive.handshake_with(c.offer);
    const auto ours = handshake(port_, c.offer);
    if (c.ours_takes) {
      EXPECT_FALSE(ours.empty());
      EXPECT_EQ(ours, elsewhere);
    } else {
      EXPECT_TRUE(ours.empty()) << "agreed on " << ours;
      EXPECT_FALSE(elsewhere.empty()) << "the client did not offer what the case says";
    }
  }
  EXPECT_EQ(fetch(port_, "/api/v1/info").status, 200) << "the server goes on after every refusal";
}

}  // namespace
}  // namespace server_test
