// The acceptor, the caps on connections, the TLS handshake and the stop; each protocol's session
// has a file of its own.
#include "server/http/listener.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "logging/logging.h"
#include "server/http/kept_threads.h"

namespace server::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr unsigned char kAlpn[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

// A connection that gave way keeps its descriptor until its own thread has closed it; a flood of
// new connections could otherwise open descriptors faster than they close. Beyond this many
// closing at once, a new connection is refused as over the cap (the descriptor reserve leaves room
// for these few).
constexpr std::size_t kClosingAtOnce = 16;

// One I/O thread's loop. Its work guard is let go when the listener is gone; a session keeps
// the loop of its socket (Session::keep_io), so the last session may end on any thread.
struct IoLoop {
  asio::io_context context{1};  // run by one thread, posted to from any
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
  // Made with the loop so that the loop's own descriptors (its poll set, wake-up and timers) are
  // taken at the start, not when its first connection comes, which may be when none are left.
  asio::steady_timer descriptors{context};
};

int select_alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned int inlen,
                void*) {
  unsigned char* chosen = nullptr;
  if (SSL_select_next_proto(&chosen, outlen, kAlpn, sizeof kAlpn, in, inlen) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;  // no common protocol: go on without ALPN, as HTTP/1.1
  }
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

std::size_t io_threads() { return std::max<std::size_t>(std::thread::hardware_concurrency() / 2, 2); }

util::Result<std::shared_ptr<asio::ssl::context>> make_tls_context(std::string_view cert_pem, std::string_view key_pem) {
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  boost::system::error_code error;
  context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                           asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                           asio::ssl::context::single_dh_use,
                       error);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  // TLS 1.2: forward-secret AEAD suites only; TLS 1.3 suites are all AEAD.
  SSL_CTX_set_cipher_list(native,
                          "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
                          "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305");
  if (!error) context->use_certificate_chain(asio::buffer(cert_pem.data(), cert_pem.size()), error);
  if (!error) context->use_private_key(asio::buffer(key_pem.data(), key_pem.size()), asio::ssl::context::pem, error);
  if (error) return util::fail(error.message());
  if (SSL_CTX_check_private_key(native) != 1) return util::fail("private key does not match the certificate");
  SSL_CTX_set_alpn_select_cb(native, select_alpn, nullptr);
  return context;
}

struct Listener::Impl : ServerState, std::enable_shared_from_this<Listener::Impl> {
  explicit Impl(Limits l)
      : ServerState(l),
        strand(asio::make_strand(accept_loop->context)),
        acceptor(strand),
        drain_timer(strand),
        backoff_timer(strand) {
    accept_worker = run_on_own_thread(accept_loop);
  }
  ~Impl() override {
    // No connection is left (each holds this object), and no wait of the acceptor's, so the loops
    // have nothing more to run.
    accept_loop->guard.reset();
    for (auto& loop : loops) loop->guard.reset();
    for (auto* worker : all_workers()) {
      if (!worker->joinable()) continue;
      if (worker->get_id() == std::this_thread::get_id()) {
        // The last holder ended on this very thread; its loop ends by itself and is joined at exit.
        keep_until_it_ends(std::move(*worker));
      } else {
        worker->join();
      }
    }
  }

  // The acceptor's loop. It is the listener's own, not the shell runtime's: the last connection
  // may end on an I/O thread after a stop, once the runtime is gone, and everything this object
  // holds must outlive it. Declared before what runs on it, so that it is destroyed after them.
  std::shared_ptr<IoLoop> accept_loop = std::make_shared<IoLoop>();
  std::thread accept_worker;
  asio::strand<asio::io_context::executor_type> strand;
  tcp::acceptor acceptor;
  asio::steady_timer drain_timer;
  asio::steady_timer backoff_timer;
  std::shared_ptr<asio::ssl::context> tls;
  std::size_t cap = 0;
  std::uint16_t port = 0;
  std::atomic<std::uint64_t> accept_failures{0};
  // The I/O threads and their loops, started with the listener; connections are spread over them
  // in turn.
  std::vector<std::shared_ptr<IoLoop>> loops;
  std::vector<std::thread> io_workers;
  std::size_t next_loop = 0;  // on the acceptor's strand

  std::vector<std::thread*> all_workers() {
    std::vector<std::thread*> workers{&accept_worker};
    for (auto& worker : io_workers) workers.push_back(&worker);
    return workers;
  }

  // Runs `loop` on a thread of its own; the thread keeps the loop for as long as it runs.
  static std::thread run_on_own_thread(std::shared_ptr<IoLoop> loop) {
    return std::thread([loop = std::move(loop)] {
      for (;;) {
        try {
          loop->context.run();
          return;
        } catch (...) {
          // A handler that throws is dropped; the loop goes on for the other connections.
        }
      }
    });
  }

  void start_io() {
    for (std::size_t i = 0; i < io_threads(); ++i) {
      auto loop = std::make_shared<IoLoop>();
      io_workers.push_back(run_on_own_thread(loop));
      loops.push_back(std::move(loop));
    }
  }

  // A place as the listener keeps it: when it was taken, from where, and what holds it now (the
  // handshake, then the protocol's session), so that it can be closed when it gives way.
  struct Taken : ConnectionPlace {
    Taken(std::shared_ptr<Impl> listener, std::uint64_t order, asio::ip::address peer)
        : ConnectionPlace(std::move(peer)), listener(std::move(listener)), order(order) {}
    ~Taken() override { listener->give_back(*this); }
    std::shared_ptr<Impl> listener;
    const std::uint64_t order;
    // Both under the listener's mutex.
    std::weak_ptr<Session> holder;
    bool gave_way = false;
  };

  mutable std::mutex mutex;
  std::map<Session*, std::weak_ptr<Session>> sessions;
  std::size_t connections = 0;
  std::map<asio::ip::address, std::size_t> per_peer;
  // Every place taken, the oldest first.
  std::map<std::uint64_t, Taken*> places;
  std::uint64_t next_order = 0;
  // Places given up whose connection has not closed yet; they no longer count under the caps.
  std::size_t closing = 0;
  bool stopping = false;
  std::function<void(std::string)> on_end;
  bool ended = false;

  void accept();
  void admit_connection(Socket socket, std::shared_ptr<IoLoop> loop);
  // A place for one more connection from `peer`, or none when a cap is reached. When it is only
  // the total cap, a connection that has carried no paired device's request is closed to make
  // room, so that idle or unauthenticated connections cannot keep a phone out.
  std::shared_ptr<ConnectionPlace> take_place(const asio::ip::address& peer);
  // The place to give up for a new connection, or none (under the mutex).
  Taken* place_to_give_way();
  void give_back(Taken& place) {
    std::lock_guard lock(mutex);
    places.erase(place.order);
    if (place.gave_way) {
      --closing;
      return;
    }
    --connections;
    if (auto it = per_peer.find(place.peer); it != per_peer.end() && --it->second == 0) per_peer.erase(it);
  }
  void end(std::string error) {
    std::function<void(std::string)> callback;
    {
      std::lock_guard lock(mutex);
      if (ended) return;
      ended = true;
      callback = std::move(on_end);
    }
    if (callback) callback(std::move(error));
  }
  // `session` holds `place` from now on: the handshake first, then its protocol's session. False
  // once the server stops or the place has given way meanwhile; the session is then not run.
  bool enroll(const std::shared_ptr<Session>& session, ConnectionPlace& place) {
    auto& taken = static_cast<Taken&>(place);
    std::lock_guard lock(mutex);
    if (stopping || taken.gave_way) return false;
    sessions[session.get()] = session;
    taken.holder = session;
    return true;
  }
  void leave(Session* session) override {
    bool drained = false;
    {
      std::lock_guard lock(mutex);
      sessions.erase(session);
      drained = stopping && sessions.empty();
    }
    // The last connection of a stopping server is gone: the stop need not wait out the drain time.
    if (drained) asio::post(strand, [self = shared_from_this()] { self->drain_timer.cancel(); });
  }
  std::vector<std::shared_ptr<Session>> live() {
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<Session>> out;
    for (auto& [key, weak] : sessions) {
      if (auto s = weak.lock()) out.push_back(std::move(s));
    }
    return out;
  }
};

namespace {

// ---- TLS handshake, then the protocol ALPN chose --------------------------------------------

class Handshake : public Session, public std::enable_shared_from_this<Handshake> {
 public:
  Handshake(Socket socket, std::shared_ptr<IoLoop> loop, std::shared_ptr<Listener::Impl> listener,
            std::shared_ptr<ConnectionPlace> place)
      : stream_(std::move(socket), *listener->tls),
        executor_(stream_.get_executor()),
        listener_(std::move(listener)),
        place_(std::move(place)) {
    keep_io(std::move(loop));
  }
  ~Handshake() override { listener_->leave(this); }

  void run() override {
    beast::get_lowest_layer(stream_).expires_after(listener_->limits.handshake);
    stream_.async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
      if (ec || self->aborted_) return self->close_here();
      const unsigned char* alpn = nullptr;
      unsigned int length = 0;
      SSL_get0_alpn_selected(self->stream_.native_handle(), &alpn, &length);
      const bool h2 = length == 2 && alpn[0] == 'h' && alpn[1] == '2';
      auto listener = self->listener_;
      // The stream leaves for its session here; a stop that reaches this object later has nothing
      // of it to close (the session is stopped in its own right).
      self->handed_over_ = true;
      const auto place = self->place_;
      auto session = h2 ? http2_session(std::move(self->stream_), listener, std::move(self->place_))
                        : http1_session(std::move(self->stream_), listener, std::move(self->place_));
      session->keep_io(self->io());
      if (listener->enroll(session, *place)) session->run();
    });
  }

  void drain() override { close_now(); }
  void close_now() override {
    // The executor kept from the start: once handed over, the stream is an empty shell.
    asio::post(executor_, [self = shared_from_this()] {
      self->aborted_ = true;
      if (!self->handed_over_) self->close_here();
    });
  }

 private:
  void close_here() {
    boost::system::error_code ignored;
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

  Stream stream_;
  asio::any_io_executor executor_;
  std::shared_ptr<Listener::Impl> listener_;
  std::shared_ptr<ConnectionPlace> place_;
  bool aborted_ = false;
  bool handed_over_ = false;  // both touched only on executor_
};

// Out of descriptors or memory: the same accept would fail again at once.
bool out_of_resources(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

// The cap the descriptor limit allows beside the reserve. The soft limit is raised towards the
// hard one first, as far as the cap asks for.
std::size_t cap_for_descriptors(const Limits& limits) {
  rlimit descriptors{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0) return limits.max_connections;
  const rlim_t wanted = static_cast<rlim_t>(limits.max_connections + limits.descriptor_reserve);
  if (descriptors.rlim_cur != RLIM_INFINITY && descriptors.rlim_cur < wanted) {
    rlimit raised = descriptors;
    raised.rlim_cur = descriptors.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, descriptors.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) descriptors = raised;
  }
  if (descriptors.rlim_cur == RLIM_INFINITY) return limits.max_connections;
  const auto room = descriptors.rlim_cur > limits.descriptor_reserve ? descriptors.rlim_cur - limits.descriptor_reserve : 0;
  return std::min<std::size_t>(limits.max_connections, static_cast<std::size_t>(room));
}

}  // namespace

void Listener::Impl::accept() {
  auto loop = loops[next_loop++ % loops.size()];
  auto executor = loop->context.get_executor();
  acceptor.async_accept(
      executor, [self = shared_from_this(), loop = std::move(loop)](boost::system::error_code ec, Socket socket) mutable {
        if (ec) {
          bool stopping = false;
          {
            std::lock_guard lock(self->mutex);
            stopping = self->stopping;
          }
          if (stopping || ec == asio::error::operation_aborted) return;
          if (out_of_resources(ec)) {
            // Nothing to accept with until something closes: wait a moment instead of spinning on
            // the same failure, and keep serving the connections that are open.
            ++self->accept_failures;
            self->backoff_timer.expires_after(self->limits.accept_backoff);
            self->backoff_timer.async_wait([self](boost::system::error_code) { self->accept(); });
            return;
          }
          if (ec == asio::error::connection_aborted) return self->accept();  // a client that left
          return self->end(ec.message());
        }
        self->admit_connection(std::move(socket), std::move(loop));
        self->accept();
      });
}

std::shared_ptr<ConnectionPlace> Listener::Impl::take_place(const asio::ip::address& peer) {
  std::shared_ptr<Session> to_close;  // let go of outside the lock: its end gives its place back
  std::shared_ptr<ConnectionPlace> place;
  {
    std::lock_guard lock(mutex);
    auto& from_peer = per_peer[peer];
    Taken* yielding = nullptr;
    // A host at its own cap is refused as before: giving way to itself would gain it nothing,
    // and a refusal here costs no TLS work.
    const bool refused = from_peer >= limits.max_connections_per_peer ||
                         (connections >= cap && (closing >= kClosingAtOnce || (yielding = place_to_give_way()) == nullptr));
    if (refused) {
      if (from_peer == 0) per_peer.erase(peer);
      return nullptr;
    }
    // Counted before the yielding one is taken off, so that the newcomer's entry is never erased.
    ++connections;
    ++from_peer;
    if (yielding != nullptr) {
      yielding->gave_way = true;
      ++closing;
      --connections;
      if (auto it = per_peer.find(yielding->peer); --it->second == 0) per_peer.erase(it);
      to_close = yielding->holder.lock();
    }
    auto taken = std::make_shared<Taken>(shared_from_this(), next_order++, peer);
    places.emplace(taken->order, taken.get());
    place = std::move(taken);
  }
  if (to_close) to_close->close_now();
  return place;
}

Listener::Impl::Taken* Listener::Impl::place_to_give_way() {
  // Of the places that may give way, one of the address that holds the most places, the oldest of
  // its own: a host that fills the server pushes out its own connections first, and a phone
  // that has come to pair while it does is not the one to go.
  Taken* chosen = nullptr;
  std::size_t most = 0;
  for (const auto& [order, place] : places) {
    if (place->gave_way || place->paired()) continue;
    const auto held = per_peer.at(place->peer);
    if (held > most) {
      most = held;
      chosen = place;
    }
  }
  return chosen;
}

void Listener::Impl::admit_connection(Socket socket, std::shared_ptr<IoLoop> loop) {
  boost::system::error_code error;
  const auto peer = socket.remote_endpoint(error);
  auto place = error ? nullptr : take_place(peer.address());
  if (!place) {
    // Over a cap: closed before any TLS work is spent on it.
    socket.close(error);
    return;
  }
  // A reply larger than one segment ends in a short one, which Nagle's rule holds back until the
  // client acknowledges the rest; clients delay that acknowledgement, so every such reply would
  // wait tens of milliseconds. Our writes are whole frames already, so nothing is gained by holding.
  socket.set_option(tcp::no_delay(true), error);
  ConnectionPlace& taken = *place;
  auto handshake = std::make_shared<Handshake>(std::move(socket), std::move(loop), shared_from_this(), std::move(place));
  if (enroll(handshake, taken)) handshake->run();
}

util::Result<std::shared_ptr<Listener>> Listener::bind(std::uint16_t port, Limits limits) {
  auto impl = std::make_shared<Impl>(limits);
  impl->cap = cap_for_descriptors(limits);
  boost::system::error_code error;
  const tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
  impl->acceptor.open(endpoint.protocol(), error);
  if (!error) impl->acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) impl->acceptor.bind(endpoint, error);
  if (!error) impl->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return util::fail(error.message());
  impl->port = impl->acceptor.local_endpoint(error).port();
  return std::shared_ptr<Listener>(new Listener(std::move(impl)));
}

Listener::~Listener() {
  // A listener dropped without a shutdown (a start that failed after binding) frees its port.
  boost::system::error_code ignored;
  std::lock_guard lock(impl_->mutex);
  if (!impl_->stopping && !impl_->router) impl_->acceptor.close(ignored);
}

void Listener::start(std::shared_ptr<asio::ssl::context> tls, std::shared_ptr<const Router> router,
                     std::function<void(std::string error)> on_end) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->tls = std::move(tls);
    impl_->router = std::move(router);
    impl_->on_end = std::move(on_end);
    impl_->pool = std::make_unique<HandlerPool>(impl_->limits.handler_threads);
    impl_->start_io();
  }
  asio::post(impl_->strand, [impl = impl_] { impl->accept(); });
}

void Listener::shutdown() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return;
    impl_->stopping = true;
  }
  // What is queued for the handler threads now is dropped, and nothing starts there any more;
  // the drain answers what runs already.
  if (impl_->pool) impl_->pool->stop_starting();
  // The acceptor belongs to its strand; close it there and wait, so the port is free on return.
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  asio::post(impl_->strand, [impl = impl_, closed] {
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
    impl->backoff_timer.cancel();
    const auto sessions = impl->live();
    for (auto& session : sessions) session->drain();
    impl->drain_timer.expires_after(sessions.empty() ? std::chrono::milliseconds(0) : impl->limits.drain);
    impl->drain_timer.async_wait([impl](boost::system::error_code) {
      // Either the drain time is over or the last connection has gone (which cancels the wait).
      for (auto& session : impl->live()) session->close_now();
      impl->end("");
    });
    closed->set_value();
  });
  done.wait_for(std::chrono::seconds(5));
}

std::size_t Listener::open_connections() const { return impl_->live().size(); }

std::uint16_t Listener::port() const { return impl_->port; }

std::size_t Listener::connection_cap() const { return impl_->cap; }

std::uint64_t Listener::requests_seen() const { return impl_->requests_seen.load(); }

std::uint64_t Listener::accept_failures() const { return impl_->accept_failures.load(); }

std::size_t Listener::answer_bytes_held() const { return impl_->answers->held(); }

std::uint64_t Listener::handlers_started() const { return impl_->pool ? impl_->pool->started() : 0; }

std::uint64_t Listener::handlers_ended() const { return impl_->pool ? impl_->pool->ended() : 0; }

void log_undelivered(const Request& request, std::uint16_t status) {
  // Reads change nothing: a reader that went away has missed nothing it must know of.
  if (request.method.empty() || request.method == "GET" || request.method == "HEAD") return;
  const std::string_view target(request.target);
  logging::warn(logging::kServerTarget, "Yanıtı alacak istemci bağlantıyı kapatmış: {} {} → {}", request.method,
                target.substr(0, target.find('?')), status);
}

}  // namespace server::http
