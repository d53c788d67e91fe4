// The TLS side of the server's raw test clients: a client context that checks no certificate (the
// server's is self-signed, and the tests that care pin its fingerprint), and a handshake over a
// socket already connected, for clients that then write and read the bytes themselves.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace server_test {

// What a client offers the server.
struct TlsOffer {
  std::string alpn;     // the one protocol offered ("h2", "http/1.1"); "" offers none
  int min_version = 0;  // TLS1_2_VERSION and such; 0 keeps OpenSSL's bound
  int max_version = 0;
  std::string ciphers;  // the cipher list for TLS 1.2 and lower; "" keeps OpenSSL's
  // Security level 0: OpenSSL itself refuses no old version or weak suite the client offers.
  bool lowest_security_level = false;
  // A read that meets only a session ticket comes back instead of waiting for data, so a client
  // that reads with a deadline never overstays it.
  bool read_returns_on_ticket = false;
};

struct SslContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ClientContext = std::unique_ptr<SSL_CTX, SslContextFree>;

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using ClientTls = std::unique_ptr<SSL, SslFree>;

// A context of the caller's own for `offer`; null when OpenSSL refuses the offer (a cipher list
// with no suite it knows).
ClientContext client_context(const TlsOffer& offer);

// The same, made once per offer and kept for the whole process, for clients that open many
// connections. Safe from any thread.
SSL_CTX* shared_client_context(const TlsOffer& offer);

// The client's handshake over the connected socket `fd`, which stays the caller's to close: the
// TLS connection, or null when the context is null or the handshake fails. A `server_name` is sent
// as SNI; a `session` is offered for resumption.
ClientTls client_handshake(SSL_CTX* context, int fd, const char* server_name = nullptr, SSL_SESSION* session = nullptr);

}  // namespace server_test
