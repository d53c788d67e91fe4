// The HTTPS listener: TLS on every connection, ALPN choosing HTTP/2 ("h2") or HTTP/1.1 (also for a
// client that offers no ALPN), both feeding the one router. Every wait and buffer is bounded.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "server/http/router.h"
#include "server/http/session.h"
#include "util/result.h"

namespace server::http {

// The server-side TLS configuration from the two PEM texts: TLS 1.2 at least, AEAD suites only, no
// client certificates, ALPN offering h2 and http/1.1. Fails with the TLS library's error text.
util::Result<std::shared_ptr<boost::asio::ssl::context>> make_tls_context(std::string_view cert_pem,
                                                                          std::string_view key_pem);

class Listener {
 public:
  // Binds 0.0.0.0:port on the calling thread (SO_REUSEADDR), so a taken port is known before the
  // caller answers. Fails with the system's error text.
  static util::Result<std::shared_ptr<Listener>> bind(std::uint16_t port, Limits limits = {});
  ~Listener();

  // Starts accepting, on threads of the listener's own, with this TLS configuration and router. `on_end`
  // runs once when the listener has ended: with an empty text after a graceful shutdown, or with
  // the system's error text when accepting failed. Call it once.
  void start(std::shared_ptr<boost::asio::ssl::context> tls, std::shared_ptr<const Router> router,
             std::function<void(std::string error)> on_end);

  // Closing a listener that was never started frees the port as well.
  // Stops accepting at once (the port is free when this returns), lets open connections finish
  // within the drain time and then closes them. Does not wait for the drain.
  void shutdown();

  // Connections open right now (for tests and the drain).
  std::size_t open_connections() const;
  std::uint16_t port() const;
  // The connection cap in force: Limits::max_connections, or less where the descriptor limit
  // leaves no more beside the reserve.
  std::size_t connection_cap() const;
  // Requests whose headers have been read so far, and accepts that failed for want of
  // descriptors or memory (for tests).
  std::uint64_t requests_seen() const;
  std::uint64_t accept_failures() const;
  // Answer bytes the server holds for its clients right now, and the tasks that have started and
  // ended at the handler threads so far (for tests).
  std::size_t answer_bytes_held() const;
  std::uint64_t handlers_started() const;
  std::uint64_t handlers_ended() const;

  struct Impl;

 private:
  explicit Listener(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace server::http
