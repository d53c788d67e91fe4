// What the listener and the two protocol sessions share: the base every connection's object derives
// from, its place under the caps, and what a connection takes from its listener.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "server/http/answer_budget.h"
#include "server/http/handler_pool.h"
#include "server/http/limits.h"
#include "server/http/message.h"

namespace server::http {

// A connection's socket lives on one I/O thread's loop: its executor is that loop's own, not a
// type-erased one, which every operation on it would otherwise copy and look into.
using IoExecutor = boost::asio::io_context::executor_type;
using Socket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, IoExecutor>;
using Stream = boost::beast::ssl_stream<boost::beast::basic_stream<boost::asio::ip::tcp, IoExecutor>>;

class Router;
class Session;

// Marks the session whose work runs within its own call on this very thread (a request that waits
// on nothing, run as its connection's queue takes it), for as long as the object lives; a handler
// thread never has one marked. What that work gives back is then taken up there and then, not
// after a turn of the loop.
class OnThisThread {
 public:
  explicit OnThisThread(const Session* session) : before_(std::exchange(marked_, session)) {}
  ~OnThisThread() { marked_ = before_; }
  OnThisThread(const OnThisThread&) = delete;
  OnThisThread& operator=(const OnThisThread&) = delete;
  static bool is(const Session* session) { return marked_ == session; }

 private:
  static inline thread_local const Session* marked_ = nullptr;
  const Session* before_;
};

// One connection as the listener sees it, in whichever phase (handshake or a protocol's session).
class Session {
 public:
  virtual ~Session() = default;
  // Starts serving the connection; called once, after it has been enrolled with the listener.
  virtual void run() = 0;
  // Shutdown has begun: finish the request in hand, take no new one.
  virtual void drain() = 0;
  // The drain time is over.
  virtual void close_now() = 0;

  // What keeps the I/O thread of the connection's socket (and its loop) alive. Held by this base,
  // which outlives the members of the session built on it, so the socket never outlives its loop,
  // whichever thread lets go of the session last.
  void keep_io(std::shared_ptr<void> io) { io_ = std::move(io); }
  const std::shared_ptr<void>& io() const { return io_; }

 private:
  std::shared_ptr<void> io_;
};

// A connection's place under the caps; given back when the last holder lets go of it. Until a
// request on it has been authenticated as a paired device's, the listener may close the connection
// to give its place to a new one while the server is full: a handshake, a connection that only
// idles or asks without a token cannot keep a phone out.
class ConnectionPlace {
 public:
  // `peer`: the connection's peer address, as taken at accept; a request on it carries this one
  // even after its client has closed.
  explicit ConnectionPlace(boost::asio::ip::address peer) : peer(std::move(peer)) {}
  virtual ~ConnectionPlace() = default;
  // A request on this connection carried a paired device's token: it keeps its place from now on.
  // Safe from any thread.
  void mark_paired() { paired_.store(true, std::memory_order_relaxed); }
  bool paired() const { return paired_.load(std::memory_order_relaxed); }

  const boost::asio::ip::address peer;

 private:
  std::atomic<bool> paired_{false};
};

// What every connection shares with the listener: the router, the limits, the handler threads and
// the server's answer budget.
struct ServerState {
  explicit ServerState(Limits l) : limits(l), answers(std::make_shared<AnswerBudget>(l.server_answer_bytes)) {}
  virtual ~ServerState() = default;

  Limits limits;
  std::shared_ptr<const Router> router;
  std::unique_ptr<HandlerPool> pool;
  std::shared_ptr<AnswerBudget> answers;
  std::atomic<std::uint64_t> requests_seen{0};

  // The connection is gone (called from its destructor).
  virtual void leave(Session* session) = 0;
};

// The sessions for a connection whose handshake chose HTTP/1.1 (or no protocol) or HTTP/2.
std::shared_ptr<Session> http1_session(Stream&& stream, std::shared_ptr<ServerState> server,
                                       std::shared_ptr<ConnectionPlace> place);
std::shared_ptr<Session> http2_session(Stream&& stream, std::shared_ptr<ServerState> server,
                                       std::shared_ptr<ConnectionPlace> place);

// A request with the connection's peer attached, nothing else.
inline Request request_base(const ConnectionPlace& place) {
  Request request;
  request.peer = place.peer;
  return request;
}

// Logs the outcome of a write whose client is no longer there to be told (its connection or
// stream closed first): the route and the status, never the body nor the query.
void log_undelivered(const Request& request, std::uint16_t status);

inline std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace server::http
