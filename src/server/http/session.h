// What the listener and the two protocol sessions share: every limit a connection is held to (the
// defaults a Limits starts from and the fixed sizes, each in one place with the reason for it), the
// base every connection's object derives from, and what a connection takes from its listener.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "server/http/handler_pool.h"
#include "server/http/message.h"

namespace server::http {

// ---- Limits ---------------------------------------------------------------------------------
// The request body's own limit (kBodyLimit) is the router's rule and lives with the message.

// A handshake on the shop's network takes milliseconds; a phone on a poor link gets ten seconds,
// and a socket that only connects cannot keep its place under the caps for longer.
inline constexpr std::chrono::milliseconds kHandshakeTime{10'000};
// From a request's first byte to its last header line: a slow sender of headers (a few bytes now
// and then) is closed within this, however often it sends.
inline constexpr std::chrono::milliseconds kHeaderTime{10'000};
// Between requests on a kept-alive connection: a phone's panel polls well within a minute.
inline constexpr std::chrono::milliseconds kIdleTime{60'000};
// Reading a declared or chunked body of at most kBodyLimit, and each write: room for a weak radio
// link, not for a reader that stops.
inline constexpr std::chrono::milliseconds kBodyTime{30'000};
// HTTP/1.1 request line and headers together; a phone's requests carry a few hundred bytes.
inline constexpr std::size_t kHeaderBytes = 8 * 1024;
// HTTP/2 concurrent streams per connection, as announced in SETTINGS.
inline constexpr std::uint32_t kH2Streams = 100;
// HTTP/2 decoded header list per request, announced in SETTINGS and enforced as the fields arrive.
inline constexpr std::size_t kH2HeaderList = 16 * 1024;
// A stop lets open connections finish within this, then closes them.
inline constexpr std::chrono::milliseconds kDrainTime{5'000};
// Open at once in all, TLS handshakes included: a shop has a handful of phones, and each
// connection costs a descriptor and its buffers.
inline constexpr std::size_t kMaxConnections = 512;
// Open at once from one peer address, so that one host cannot take every place.
inline constexpr std::size_t kMaxConnectionsPerPeer = 64;
// Descriptors kept for the program's own files (databases, logs, preferences): the connection
// cap is lowered to what the descriptor limit leaves beside them.
inline constexpr std::size_t kDescriptorReserve = 256;
// Accepting pauses this long when descriptors run out, instead of spinning on the same failure.
inline constexpr std::chrono::milliseconds kAcceptBackoff{200};
// HTTP/2 request bodies held per connection, all its streams together.
inline constexpr std::size_t kH2RequestBytes = 1024 * 1024;
// Answers one HTTP/2 connection may hold in memory beyond the one being written, from the moment
// their requests are given to the handler threads: a client that asks and does not read gets no
// more answers built until it reads.
inline constexpr std::size_t kH2AnswerBytes = 2 * 1024 * 1024;
// Answers the whole server may hold in memory, on both protocols, counted the same way: many
// connections that do not read cannot add up to more than this (a further request waits on its
// connection's budget, or is refused: HTTP/2 REFUSED_STREAM, HTTP/1.1 503).
inline constexpr std::size_t kServerAnswerBytes = 64 * 1024 * 1024;
// Streams of one HTTP/2 connection this side may reset (deadlines, and nghttp2's own resets of
// malformed streams) before the connection is closed with ENHANCE_YOUR_CALM: a phone on a poor
// link meets a few in a day, a client that provokes them meets them by the thousand. A stream
// refused for the answer budgets is not counted: that is the server's own measure, which a phone
// whose link stalls meets once per request it asks meanwhile.
inline constexpr std::size_t kH2Resets = 100;
// The server's own threads that run the handlers (they wait on the database).
inline constexpr std::size_t kHandlerThreads = 4;
// The server's own threads that read and write its connections: each runs a loop of its own, to
// which a connection keeps from its accept to its close, so a request's reads, its answer if it
// needs no handler thread, and its writes never pass from one thread to another. The shell's
// runtime is left to the desktop's commands. One per core, never fewer than two.
std::size_t io_threads();
// HTTP/2 requests of one connection at the handler threads at once, so one connection cannot
// take every thread. Its further requests wait in its own queue, which holds no more than its
// concurrent streams (kH2Streams).
inline constexpr std::size_t kH2Handlers = 8;

// Fixed sizes, not tunable.
// One HTTP/1.1 read: a phone's whole request head fits, and no more is taken before it is parsed.
inline constexpr std::size_t kHttp1ReadBytes = 4096;
// What an HTTP/1.1 connection reads ahead of the request in hand while that one waits or runs, to
// see its client's close: a phone's pipelined requests fit many times over.
inline constexpr std::size_t kHttp1ReadAhead = 64 * 1024;
// Past that, how often the socket is looked at for the close instead.
inline constexpr std::chrono::milliseconds kHttp1HangupLook{100};
// One HTTP/2 read: a TLS record's worth of frames.
inline constexpr std::size_t kH2ReadBytes = 16 * 1024;
// The TLS close after a last answer: a client that never answers the close_notify is cut off.
inline constexpr std::chrono::milliseconds kTlsCloseTime{2'000};
// The HPACK table a client may make us keep, whatever its SETTINGS ask for.
inline constexpr std::size_t kH2DynamicTable = 4096;
// What each header field costs against kH2HeaderList beyond its name and value (as HPACK counts it).
inline constexpr std::size_t kH2FieldOverhead = 32;
// HTTP/2 deadlines are looked at eight times within the shortest of them, never more often than
// every 10 ms nor less often than every 500 ms.
inline constexpr int kH2SweepsPerDeadline = 8;
inline constexpr std::chrono::milliseconds kH2SweepMin{10};
inline constexpr std::chrono::milliseconds kH2SweepMax{500};

// Both protocols keep the same deadlines: a request's headers within `header` of its first byte
// (HTTP/2: of its HEADERS frame), its body within `body` of its headers, every write within `body`,
// and a connection with no request in progress is closed after `idle` (HTTP/2 PINGs do not count).
struct Limits {
  std::chrono::milliseconds handshake = kHandshakeTime;
  std::chrono::milliseconds header = kHeaderTime;
  std::chrono::milliseconds idle = kIdleTime;
  std::chrono::milliseconds body = kBodyTime;
  std::size_t header_bytes = kHeaderBytes;
  std::uint32_t h2_streams = kH2Streams;
  std::size_t h2_header_list = kH2HeaderList;
  std::chrono::milliseconds drain = kDrainTime;

  std::size_t max_connections = kMaxConnections;
  std::size_t max_connections_per_peer = kMaxConnectionsPerPeer;
  std::size_t descriptor_reserve = kDescriptorReserve;
  std::chrono::milliseconds accept_backoff = kAcceptBackoff;
  std::size_t h2_request_bytes = kH2RequestBytes;
  std::size_t h2_answer_bytes = kH2AnswerBytes;
  std::size_t server_answer_bytes = kServerAnswerBytes;
  std::size_t h2_resets = kH2Resets;
  std::size_t handler_threads = kHandlerThreads;
  std::size_t h2_handlers = kH2Handlers;
};

// ---- What every connection has ---------------------------------------------------------------

using Stream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

class Router;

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
class Place {
 public:
  // `peer`: the connection's peer address, as taken at accept; a request on it carries this one
  // even after its client has closed.
  explicit Place(boost::asio::ip::address peer) : peer(std::move(peer)) {}
  virtual ~Place() = default;
  // A request on this connection carried a paired device's token: it keeps its place from now on.
  // Safe from any thread.
  void mark_paired() { paired_.store(true, std::memory_order_relaxed); }
  bool paired() const { return paired_.load(std::memory_order_relaxed); }

  const boost::asio::ip::address peer;

 private:
  std::atomic<bool> paired_{false};
};
using Slot = std::shared_ptr<Place>;

// What every connection shares with the listener: the router, the limits, the handler threads and
// the server's answer budget.
struct Shared {
  explicit Shared(Limits l)
      : limits(l), answers(std::make_shared<AnswerBudget>(l.server_answer_bytes)) {}
  virtual ~Shared() = default;

  Limits limits;
  std::shared_ptr<const Router> router;
  std::unique_ptr<HandlerPool> pool;
  std::shared_ptr<AnswerBudget> answers;
  std::atomic<std::uint64_t> requests_seen{0};

  // The connection is gone (called from its destructor).
  virtual void leave(Session* session) = 0;
};

// The sessions for a connection whose handshake chose HTTP/1.1 (or no protocol) or HTTP/2.
std::shared_ptr<Session> http1_session(Stream&& stream, std::shared_ptr<Shared> server, Slot slot);
std::shared_ptr<Session> http2_session(Stream&& stream, std::shared_ptr<Shared> server, Slot slot);

// A request with the connection's peer attached, nothing else.
inline Request request_base(const Place& place) {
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
