/*
 * Turns an offer into an OpenSSL client context, then runs one blocking-style handshake per
 * connection on it; contexts can be private to a caller or come from a mutex-guarded map keyed by
 * the offer.
 */
#include "server/tls_client.h"

#include <map>
#include <mutex>
#include <tuple>

namespace server_test {

ClientContext client_context(const TlsOffer& offer) {
  ClientContext context(SSL_CTX_new(TLS_client_method()));
  if (!context) return context;
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  if (!offer.alpn.empty()) {
    // ALPN's wire form puts a length byte before each name: "h2" becomes the three bytes 2, 'h',
    // '2'.
    const std::string wire = std::string(1, static_cast<char>(offer.alpn.size())) + offer.alpn;
    SSL_CTX_set_alpn_protos(context.get(), reinterpret_cast<const unsigned char*>(wire.data()),
                            static_cast<unsigned>(wire.size()));
  }
  if (offer.lowest_security_level) SSL_CTX_set_security_level(context.get(), 0);
  if (offer.min_version != 0) SSL_CTX_set_min_proto_version(context.get(), offer.min_version);
  if (offer.max_version != 0) SSL_CTX_set_max_proto_version(context.get(), offer.max_version);
  if (!offer.ciphers.empty() && SSL_CTX_set_cipher_list(context.get(), offer.ciphers.c_str()) != 1) return nullptr;
  if (offer.read_returns_on_ticket) SSL_CTX_clear_mode(context.get(), SSL_MODE_AUTO_RETRY);
  return context;
}

SSL_CTX* shared_client_context(const TlsOffer& offer) {
  using Key = std::tuple<std::string, int, int, std::string, bool, bool>;
  static std::mutex mutex;
  static std::map<Key, ClientContext> contexts;
  // Holds every field of the offer; one left out would let differing offers share a context.
  const Key key{offer.alpn,    offer.min_version,           offer.max_version,
                offer.ciphers, offer.lowest_security_level, offer.read_returns_on_ticket};
  std::lock_guard lock(mutex);
  auto found = contexts.find(key);
  // Built under the lock, so threads asking at once get one context; a null result is kept too.
  if (found == contexts.end()) found = contexts.emplace(key, client_context(offer)).first;
  // The map keeps ownership, so callers must not free this.
  return found->second.get();
}

ClientTls client_handshake(SSL_CTX* context, int fd, const char* server_name, SSL_SESSION* session) {
  if (context == nullptr) return nullptr;
  ClientTls tls(SSL_new(context));
  if (!tls) return tls;
  SSL_set_fd(tls.get(), fd);
  // Name and session travel in the ClientHello, so both must be set before SSL_connect.
  if (server_name != nullptr) SSL_set_tlsext_host_name(tls.get(), server_name);
  if (session != nullptr) SSL_set_session(tls.get(), session);
  if (SSL_connect(tls.get()) != 1) return nullptr;
  return tls;
}

}  // namespace server_test
