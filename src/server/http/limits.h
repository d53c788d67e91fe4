// Every limit a connection is held to: the defaults a Limits starts from and the fixed sizes, each
// in one place with the reason for it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace server::http {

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
// After a request refused for its token (401), the next request on that HTTP/1.1 connection is
// read no sooner than this. A phone whose pairing has gone asks once and shows the pairing page;
// a host that asks again and again without a valid token would otherwise fill its connections'
// I/O threads with refusals, and the answers of paired phones on those threads (a list is some
// hundreds of TLS records, each waiting its turn behind every refusal ready meanwhile) with it.
inline constexpr std::chrono::milliseconds kRefusalPause{100};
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
// runtime is left to the desktop's commands. Half the cores, never fewer than two: the other
// half is for the handler threads, the window and its web process. Whenever the loops and
// whatever else runs busy want more threads than there are cores, the slowest answers wait out
// another thread's turn: on 8 cores under 50 busy connections, the 99th percentile was twice as
// long with 8 loops as with 5, and half as long again with 4, at about as many requests a second.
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
// What one HTTP/2 write takes from the answers at most. The rest stays with its stream, counted
// against the answer budgets until it is taken: a client that opens its windows wide and then
// stops reading its socket would otherwise have whole answers moved out of the budgets' sight
// into bytes waiting for the socket.
inline constexpr std::size_t kH2WriteBytes = 64 * 1024;
// The TLS close after a last answer: a client that never answers the close_notify is cut off.
inline constexpr std::chrono::milliseconds kTlsCloseTime{2'000};
// The HPACK table a client may make us keep, whatever its SETTINGS ask for.
inline constexpr std::size_t kH2DynamicTable = 4096;
// What each header field costs against kH2HeaderList beyond its name and value (as HPACK counts it).
inline constexpr std::size_t kH2FieldOverhead = 32;
// A connection's deadlines are its session's own, looked at eight times within the shortest of
// them, never more often than every 10 ms nor less often than every 500 ms. A timer armed and
// cancelled around every read and write would cost more than the request itself: each one
// changes the loop's earliest timer, a system call, and its cancel is one more turn of the loop.
inline constexpr int kSweepsPerDeadline = 8;
inline constexpr std::chrono::milliseconds kSweepMin{10};
inline constexpr std::chrono::milliseconds kSweepMax{500};

// Both protocols keep the same deadlines: a request's headers within `header` of its first byte
// (HTTP/2: of its HEADERS frame), its body within `body` of its headers, every write within `body`,
// and a connection with no request in progress is closed after `idle` (HTTP/2 PINGs do not count).
struct Limits {
  std::chrono::milliseconds handshake = kHandshakeTime;
  std::chrono::milliseconds header = kHeaderTime;
  std::chrono::milliseconds idle = kIdleTime;
  std::chrono::milliseconds body = kBodyTime;
  std::chrono::milliseconds refusal_pause = kRefusalPause;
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

// How often a connection looks at its deadlines (see kSweepsPerDeadline).
inline std::chrono::milliseconds sweep_tick(const Limits& limits) {
  const auto shortest = std::min({limits.header, limits.body, limits.idle});
  return std::clamp<std::chrono::milliseconds>(shortest / kSweepsPerDeadline, kSweepMin, kSweepMax);
}

}  // namespace server::http
